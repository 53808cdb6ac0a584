/*
 * Packs the box's arguments into a request, hands it to a new thread and returns the button that
 * thread reports. The function that draws the box is a replaceable global.
 */
#include "rt/base/tarvo_message_box.h"

#include "rt/base/tarvo_platform.h"

static MessageBoxFunction* g_messageBox = PlatformShowMessageBox;

namespace {
struct BoxRequest
{
    MessageBoxFunction* Show;
    const char* Text;
    const char* Caption;
    uint32_t Style;
};
} // namespace

static int32_t ShowRequestedBox(void* context)
{
    const BoxRequest* request = static_cast<const BoxRequest*>(context);
    return request->Show(request->Text, request->Caption, request->Style);
}

int32_t ShowMessageBoxOnThread(const char* text, const char* caption, bool askAbortRetryIgnore)
{
    // The request can live on this stack because the call below waits for the thread to finish
    // with it.
    BoxRequest request = {g_messageBox, text, caption,
                          askAbortRetryIgnore ? MessageBoxStyleAbortRetryIgnore : MessageBoxStyleOk};
    int32_t button = 0;
    if (!PlatformRunThreadAndWait(ShowRequestedBox, &request, &button))
        return MessageBoxButtonAbort;
    return button;
}

MessageBoxFunction* GetMessageBoxFunction() { return g_messageBox; }

void SetMessageBoxFunction(MessageBoxFunction* function)
{
    // Null restores the platform's box, so the pointer is never null.
    g_messageBox = function ? function : PlatformShowMessageBox;
}
