/*
 * Turns crash facts such as the application's name, the dump's size and its path into message box
 * texts, and turns the button pressed into an answer. Boxes with variable text format it into a
 * stack buffer of kBoxTextBytes through the matching Format function, then hand it to Show, which
 * waits until the user closes the box. No state is kept between calls, and acting on an answer is
 * left to the caller.
 */
#include "crash/tarvo_crash_prompts.h"

#include <cinttypes>
#include <cstdio>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// Keeps a null contact from reaching a %s. An empty contact is not null, so it is used as it
// stands and leaves a gap in the sentence.
const char* ContactOrDefault(const char* contact)
{
    return contact ? contact : "your Velkron support contact";
}

// Gives the ID of the button pressed, or 0 when the box could not be shown. Both Ask functions let
// that 0 fall through to their most cautious answer.
int Show(const char* text, const char* title, UINT buttons)
{
    return MessageBoxA(nullptr, text, title, buttons);
}

} // namespace

void FormatKeepLargeDumpQuestion(char* text, size_t size, const char* application, uint64_t bytes,
                                 const char* contact)
{
    // The arguments must stay in the order of the placeholders, and PRIu64 must stay with the
    // 64-bit size: a mismatch would misread the arguments after it.
    snprintf(text, size,
             "We're sorry, %s crashed.\n\nIf you'd allow it, we can save a crash dump that will "
             "help us to fix this problem. This file is %" PRIu64 " bytes in size, and we will "
             "place it on your desktop so you can send it to %s.\n\nNo identifying information, "
             "art assets, or tool images are included in this file, simply the location of the "
             "crash, and enough information to help debug the problem.\n\nWould it be OK to "
             "save this file for you?",
             application, bytes, ContactOrDefault(contact));
}

void FormatUploadQuestion(char* text, size_t size, const char* application, uint64_t bytes)
{
    snprintf(text, size,
             "We're sorry, %s crashed.\n\nIf you'd allow it, we can upload a crash dump to "
             "Velkron that will help us to fix this problem. This file is %" PRIu64 " bytes in "
             "size.\n\nOther than the address of the computer that connects to our server, no "
             "identifying information will be sent to Velkron. No assets or images will be "
             "transmitted.\n\nWould it be OK to send this crash report?\n(Hit 'Cancel' to stop "
             "thinking about it.)",
             application, bytes);
}

void FormatLargeDumpSaved(char* text, size_t size, const char* path)
{
    snprintf(text, size, "Thanks for helping us improve our products! We've saved the file at\n\n   %s",
             path);
}

void FormatDumpKept(char* text, size_t size, const char* path, const char* contact)
{
    snprintf(text, size,
             "We understand. We've placed the crash dump at:\n\n   %s\n\nIf you feel like it, "
             "you can manually mail this to %s, otherwise simply delete it, and we hope this "
             "won't bother you again.",
             path, ContactOrDefault(contact));
}

bool AskToKeepLargeDump(const char* application, uint64_t bytes, const char* contact)
{
    char text[kBoxTextBytes];
    FormatKeepLargeDumpQuestion(text, sizeof text, application, bytes, contact);
    // Only an explicit Yes keeps the dump; a box that failed to appear counts as No.
    return Show(text, kCrashHandlerTitle, MB_YESNO) == IDYES;
}

upload_answer AskToUploadDump(const char* application, uint64_t bytes)
{
    char text[kBoxTextBytes];
    FormatUploadQuestion(text, sizeof text, application, bytes);
    switch (Show(text, kCrashHandlerTitle, MB_YESNOCANCEL))
    {
    case IDYES:
        return upload_answer::send;
    case IDNO:
        return upload_answer::keep;
    // Takes Cancel, closing the box and a box that could not be shown, so a dump is sent only
    // after the user has pressed Yes.
    default:
        return upload_answer::forget;
    }
}

void ShowLargeDumpSaved(const char* path)
{
    char text[kBoxTextBytes];
    FormatLargeDumpSaved(text, sizeof text, path);
    Show(text, kReportSavedTitle, MB_OK);
}

void ShowUploadResult(bool sent)
{
    // A failure must not go out under a title that says the report arrived.
    if (sent)
        Show("Thanks for helping us improve our products!", kReportDeliveredTitle, MB_OK);
    else
        Show("Network failure in delivery", kCrashHandlerTitle, MB_OK);
}

void ShowDumpKept(const char* path, const char* contact)
{
    char text[kBoxTextBytes];
    FormatDumpKept(text, sizeof text, path, contact);
    Show(text, kReportNotSentTitle, MB_OK);
}
