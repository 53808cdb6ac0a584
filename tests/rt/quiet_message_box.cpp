// No test may wait for a real message box: under Wine nobody would ever
// close it. Every box this program raises is answered at once instead;
// tests that look at the box install their own in its place.

#include "rt/base/tarvo_message_box.h"

static int32_t AnswerAtOnce(const char*, const char*, uint32_t style)
{
    return style == MessageBoxStyleAbortRetryIgnore ? MessageBoxButtonIgnore : MessageBoxButtonOk;
}

static const bool g_quietBoxInstalled = (SetMessageBoxFunction(AnswerAtOnce), true);
