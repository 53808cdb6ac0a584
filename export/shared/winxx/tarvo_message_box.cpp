/*
 * Formats a message and shows it in a modal box, blocking until the user answers. The public
 * functions open the argument list and choose caption and style; ShowFormattedBox does the rest.
 */
#include "export/shared/winxx/tarvo_message_box.h"

#include "rt/base/tarvo_format.h"

#include <cstdarg>

namespace {

// One buffer for all boxes, so two threads must not show boxes at once and an argument must not
// point into it.
char message_text[65536];

int ShowFormattedBox(HWND owner, const char* caption, UINT style, const char* format, va_list arguments)
{
    FormatStringV(sizeof(message_text), message_text, format, arguments);
    return MessageBoxA(owner, message_text, caption, style);
}

} // namespace

void ShowNotification(HWND owner, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    ShowFormattedBox(owner, "Tarvo Notification", NotificationBoxStyle, format, arguments);
    va_end(arguments);
}

bool AskQuestion(HWND owner, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int answer = ShowFormattedBox(owner, "Tarvo Query", QuestionBoxStyle, format, arguments);
    va_end(arguments);
    // MessageBoxA returns 0 when it cannot show the box, which counts as No here.
    return answer == IDYES;
}

int ShowErrorBox(HWND owner, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int answer = ShowFormattedBox(owner, "Tarvo Fatal Error", ErrorBoxStyle, format, arguments);
    va_end(arguments);
    return answer;
}
