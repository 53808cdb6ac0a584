#pragma once
// The scopes a script command holds while it runs. Each closes on every way out of the
// command, a normal return or a raised script error alike, and an opening that fails half
// way undoes what it had done before it raises.

#include <cstdint>

struct max_tool_interface;
struct scene_parser;

// An allocation checkpoint: closing it logs every run-time block still live since it was
// placed as an "Unfreed block" warning.
class leak_check_scope
{
public:
    leak_check_scope();
    ~leak_check_scope();
    leak_check_scope(const leak_check_scope&) = delete;
    leak_check_scope& operator=(const leak_check_scope&) = delete;

private:
    void* mark_;
};

// The walked scene and its settings item tree. While it is open the scene walk gives every
// texture map a texture record of its own when the command asks for that.
class scene_scope
{
public:
    // Raises "Unable to walk MAX DAG" or "Unable to parse scene".
    scene_scope(uint8_t selectedOnly, uint8_t separateTextureRecords);
    ~scene_scope();
    scene_scope(const scene_scope&) = delete;
    scene_scope& operator=(const scene_scope&) = delete;

    scene_parser* Parser() const { return parser_; }

private:
    max_tool_interface* tool_;
    scene_parser* parser_;
};
