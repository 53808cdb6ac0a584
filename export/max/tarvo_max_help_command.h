#pragma once
// The built-in documentation of the script commands, printed to the listener; some commands
// also have a page on the documentation site, which opens in the browser.

#include "standin/max.h"

// Opens the page (a path on the documentation site, such as "/tarvo/casting.html").
void OpenDocumentationPage(const char* page);

Value* TarvoHelpCommand(Value** args, int count);
