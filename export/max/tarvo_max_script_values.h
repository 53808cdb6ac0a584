#pragma once
// Script values as the exporter's commands read them. Host text becomes 8-bit text here (in
// wide builds through the host's wide-string class), and a command's arguments become the
// neutral list whose layout the portable code reads.

#include "export/tarvo_script_arguments.h"
#include "standin/max.h"

#include <cstdint>
#include <vector>

// The 8-bit text of a string or a name; the host raises its conversion error for any other
// value.
CStr ScriptValueText(Value* value);

// The arguments of one call as a neutral list; the texts live as long as this object.
class script_arguments
{
public:
    script_arguments(Value** values, int count);
    script_arguments(const script_arguments&) = delete;
    script_arguments& operator=(const script_arguments&) = delete;

    const script_argument* Items() const { return items_.data(); }
    uint32_t Count() const { return uint32_t(items_.size()); }
    const script_argument& operator[](uint32_t i) const { return items_[i]; }

private:
    std::vector<CStr> texts_;
    std::vector<script_argument> items_;
};

// The command's listener: the standard output of the script thread that runs it. Formats
// are host text (wide in wide builds); "%hs" takes an 8-bit string. Text from outside the
// program (names, help texts) always goes through "%hs", never as the format.
template <class... Arguments>
void ListenerPrint(const MCHAR* format, Arguments... arguments)
{
    MAXScriptThreadLocals* locals = thread_locals();
    if (locals && locals->current_stdout)
        locals->current_stdout->printf(format, arguments...);
}
