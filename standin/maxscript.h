// The scripting side of the host: values, the errors a primitive raises, primitives and
// listener output. Values live on the host heap and are collected by the host after a
// call; interned names, floats and integers live as long as the host.
//
// A primitive's exceptions never leave the module that threw them: the host calls a
// primitive through Primitive::call, compiled into the plug-in, which turns an escaping
// error into plain data. Conversions likewise throw from inline code, in the caller.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <windows.h>

#include "standin/max_api.h"
#include "standin/max_heap.h"
#include "standin/max_strings.h"

class INode;
class Texmap;
class Mtl;

enum class ValueKind
{
    undefined,
    ok,
    boolean,
    integer,
    floating,
    string,
    name,
    array,
    node,
    texmap,
    material,
    keyword_marker
};

// Base of script values. A subclass overrides just the try_ and as_ conversions it supports; the
// defaults refuse by returning false or null, and the to_ wrappers turn that refusal into a
// ConversionError. Create collected values with plain new, and don't keep pointers to them past a
// collection.
class STANDIN_API Value
{
public:
    static void* operator new(size_t size);
    static void operator delete(void* block);
    Value() = default;
    Value(const Value&) = delete;
    virtual ~Value();

    virtual ValueKind kind() const = 0;
    virtual const MCHAR* class_name() const = 0;
    // Non-throwing conversions; the inline to_... below raise the host's conversion error.
    virtual bool try_string(const MCHAR*& out) { return false; }
    virtual bool try_int(int& out) { return false; }
    virtual bool try_float(float& out) { return false; }
    virtual bool try_bool(BOOL& out) { return false; }
    virtual INode* as_node() { return nullptr; }
    virtual Texmap* as_texmap() { return nullptr; }
    virtual Mtl* as_mtl() { return nullptr; }
    // How the listener prints the value.
    virtual MSTR describe() const = 0;

    inline const MCHAR* to_string();
    inline int to_int();
    inline float to_float();
    inline BOOL to_bool();
    inline INode* to_node();
    inline Texmap* to_texmap();
    inline Mtl* to_mtl();
    bool is_kind_of(ValueKind k) const { return kind() == k; }
};

// Converts to a BOOL and, as 1 or 0, to an integer, but not to a float. An Integer in turn doesn't
// convert to a BOOL.
class STANDIN_API Boolean : public Value
{
public:
    explicit Boolean(bool v) : value_(v) {}
    ValueKind kind() const override { return ValueKind::boolean; }
    const MCHAR* class_name() const override { return _M("BooleanClass"); }
    bool try_bool(BOOL& out) override;
    bool try_int(int& out) override;
    MSTR describe() const override { return value_ ? _M("true") : _M("false"); }

private:
    bool value_;
};

// One class serves both undefined and ok; the flag given at construction picks the kind, the class
// name and the printed text.
class STANDIN_API Undefined : public Value
{
public:
    explicit Undefined(bool ok) : ok_(ok) {}
    ValueKind kind() const override { return ok_ ? ValueKind::ok : ValueKind::undefined; }
    const MCHAR* class_name() const override { return ok_ ? _M("OkClass") : _M("UndefinedClass"); }
    MSTR describe() const override { return ok_ ? _M("OK") : _M("undefined"); }

private:
    bool ok_;
};

// Separates positional arguments from the key and value pairs that follow it.
class STANDIN_API KeyArgMarker : public Value
{
public:
    ValueKind kind() const override { return ValueKind::keyword_marker; }
    const MCHAR* class_name() const override { return _M("KeyArgMarker"); }
    MSTR describe() const override { return _M("keyarg_marker"); }
};

// The macros below hand out the addresses of these objects as Value*. They must not be deleted,
// since their memory doesn't come from the host heap.
STANDIN_API extern Boolean true_value_object;
STANDIN_API extern Boolean false_value_object;
STANDIN_API extern Undefined undefined_value_object;
STANDIN_API extern Undefined ok_value_object;
STANDIN_API extern KeyArgMarker keyarg_marker_object;
#define true_value (static_cast<Value*>(&true_value_object))
#define false_value (static_cast<Value*>(&false_value_object))
#define undefined_value (static_cast<Value*>(&undefined_value_object))
#define ok_value (static_cast<Value*>(&ok_value_object))
#define keyarg_marker (static_cast<Value*>(&keyarg_marker_object))
inline Value* bool_result(bool b) { return b ? true_value : false_value; }

// Keeps its own copy of the text. Unlike names, two strings with equal text are separate values,
// and to_string gives a pointer into text_ that dies with the value.
class STANDIN_API String : public Value
{
public:
    explicit String(const MCHAR* text) : text_(text) {}
    ValueKind kind() const override { return ValueKind::string; }
    const MCHAR* class_name() const override { return _M("String"); }
    bool try_string(const MCHAR*& out) override;
    MSTR describe() const override;

private:
    MSTR text_;
};

class STANDIN_API Name : public Value
{
public:
    // The one name value of this text (names compare by identity, ignoring case).
    static Value* intern(const MCHAR* text);
    ValueKind kind() const override { return ValueKind::name; }
    const MCHAR* class_name() const override { return _M("Name"); }
    bool try_string(const MCHAR*& out) override;
    MSTR describe() const override;

private:
    // Private, so that callers must go through intern and one text can't end up with two values.
    explicit Name(const MCHAR* text) : text_(text) {}
    MSTR text_;
};

class STANDIN_API Float : public Value
{
public:
    explicit Float(float v) : value_(v) {}
    static Value* intern(float v);
    ValueKind kind() const override { return ValueKind::floating; }
    const MCHAR* class_name() const override { return _M("Float"); }
    bool try_float(float& out) override;
    bool try_int(int& out) override;
    MSTR describe() const override;

private:
    float value_;
};

class STANDIN_API Integer : public Value
{
public:
    // Using new makes a collected value, while intern returns a shared one that stays; Float works
    // the same way. intern searches its table from the start and never removes an entry, so it
    // suits values that recur.
    explicit Integer(int v) : value_(v) {}
    static Value* intern(int v);
    ValueKind kind() const override { return ValueKind::integer; }
    const MCHAR* class_name() const override { return _M("Integer"); }
    bool try_float(float& out) override;
    bool try_int(int& out) override;
    MSTR describe() const override;

private:
    int value_;
};

// Growable list of values. It owns the pointer table but not the elements, which are collected by
// themselves. An element may be null and then prints as undefined.
class STANDIN_API Array : public Value
{
public:
    explicit Array(int capacity = 0);
    ~Array() override;
    ValueKind kind() const override { return ValueKind::array; }
    const MCHAR* class_name() const override { return _M("Array"); }
    MSTR describe() const override;
    Value* append(Value* v);
    // size counts the filled slots, and data is null until storage is needed. Add through append:
    // capacity_ is private, so a caller writing at data[size] can't tell whether the slot exists.
    int size = 0;
    Value** data = nullptr;

private:
    int capacity_ = 0;
};

// Scene objects as script values.
class STANDIN_API NodeValue : public Value
{
public:
    // The node is borrowed: this value never frees it, and describe copes with a null one.
    explicit NodeValue(INode* node) : node_(node) {}
    ValueKind kind() const override { return ValueKind::node; }
    const MCHAR* class_name() const override { return _M("Node"); }
    INode* as_node() override { return node_; }
    MSTR describe() const override;

private:
    INode* node_;
};

class STANDIN_API TexmapValue : public Value
{
public:
    explicit TexmapValue(Texmap* map) : map_(map) {}
    ValueKind kind() const override { return ValueKind::texmap; }
    const MCHAR* class_name() const override { return _M("TextureMap"); }
    Texmap* as_texmap() override { return map_; }
    MSTR describe() const override { return _M("TextureMap"); }

private:
    Texmap* map_;
};

class STANDIN_API MtlValue : public Value
{
public:
    explicit MtlValue(Mtl* material) : material_(material) {}
    ValueKind kind() const override { return ValueKind::material; }
    const MCHAR* class_name() const override { return _M("Material"); }
    Mtl* as_mtl() override { return material_; }
    MSTR describe() const override { return _M("Material"); }

private:
    Mtl* material_;
};

// These tests call through v at once, so it must not be null; an absent value has to come as
// undefined_value, which gives false.
inline bool is_string(Value* v) { return v->kind() == ValueKind::string; }
inline bool is_name(Value* v) { return v->kind() == ValueKind::name; }
inline bool is_float(Value* v) { return v->kind() == ValueKind::floating; }
inline bool is_integer(Value* v) { return v->kind() == ValueKind::integer; }
inline bool is_bool(Value* v) { return v->kind() == ValueKind::boolean; }
inline bool is_array(Value* v) { return v->kind() == ValueKind::array; }
inline bool is_node(Value* v) { return v->kind() == ValueKind::node; }

// Errors a primitive raises; the host reports their text to the script's caller.
class MAXScriptException
{
public:
    virtual ~MAXScriptException() = default;
    virtual MSTR message() const = 0;
};

// The message is built when the error is created, so it needs neither the value nor the caller's
// text later.
class RuntimeError : public MAXScriptException
{
public:
    explicit RuntimeError(const MCHAR* s1) : text_(s1) {}
    RuntimeError(const MCHAR* s1, const MCHAR* s2) : text_(MSTR(s1) + MSTR(s2)) {}
    RuntimeError(const MCHAR* s1, Value* v) : text_(MSTR(s1) + (v ? v->describe() : MSTR())) {}
    MSTR message() const override { return text_; }

private:
    MSTR text_;
};

// Keeps the name and both counts beside the message, so a catcher can read them without parsing
// text.
class ArgCountError : public MAXScriptException
{
public:
    ArgCountError(const MCHAR* function, int wanted, int got)
        : function_(function), wanted_(wanted), got_(got)
    {}
    MSTR message() const override
    {
        MCHAR text[512];
#if MAX_TEXT_IS_WIDE
        _snwprintf(text, 511, L"Argument count error: %s wanted %d, got %d", function_.data(), wanted_, got_);
#else
        _snprintf(text, 511, "Argument count error: %s wanted %d, got %d", function_.data(), wanted_, got_);
#endif
        text[511] = 0;
        return text;
    }
    const MSTR& function() const { return function_; }
    int wanted() const { return wanted_; }
    int got() const { return got_; }

private:
    MSTR function_;
    int wanted_, got_;
};

class ConversionError : public MAXScriptException
{
public:
    // v is described here, before a collection can delete it, and must not be null.
    ConversionError(Value* v, const MCHAR* type)
        : text_(MSTR(_M("Unable to convert: ")) + v->describe() + MSTR(_M(" to type: ")) + MSTR(type))
    {}
    MSTR message() const override { return text_; }

private:
    MSTR text_;
};

inline const MCHAR* Value::to_string()
{
    const MCHAR* out = nullptr;
    // String and Name values succeed here. The text stays in the value, so the pointer must not be
    // used after the value is collected.
    if (!try_string(out))
        throw ConversionError(this, _M("String"));
    return out;
}
inline int Value::to_int()
{
    int out = 0;
    // Integers succeed, as do floats, cut toward zero, and booleans, as 1 or 0.
    if (!try_int(out))
        throw ConversionError(this, _M("Integer"));
    return out;
}
inline float Value::to_float()
{
    float out = 0;
    // Floats and integers succeed; a boolean throws although to_int takes it.
    if (!try_float(out))
        throw ConversionError(this, _M("Float"));
    return out;
}
inline BOOL Value::to_bool()
{
    BOOL out = 0;
    if (!try_bool(out))
        throw ConversionError(this, _M("Boolean"));
    return out;
}
inline INode* Value::to_node()
{
    INode* node = as_node();
    // Undefined is a valid way to pass no node and gives null. Any other value without a node
    // throws, including a NodeValue that holds null. The texmap and material versions follow the
    // same rule.
    if (!node && kind() != ValueKind::undefined)
        throw ConversionError(this, _M("MAXNode"));
    return node;
}
inline Texmap* Value::to_texmap()
{
    Texmap* map = as_texmap();
    if (!map && kind() != ValueKind::undefined)
        throw ConversionError(this, _M("TextureMap"));
    return map;
}
inline Mtl* Value::to_mtl()
{
    Mtl* material = as_mtl();
    if (!material && kind() != ValueKind::undefined)
        throw ConversionError(this, _M("Material"));
    return material;
}

// Listener output: the current script thread's standard output.
class CharStream
{
public:
    virtual ~CharStream() = default;
    virtual void puts(const MCHAR* text) = 0;
    // Formats into a fixed buffer and hands the whole text to puts in one call. Output longer than
    // 4095 characters is cut.
    void printf(const MCHAR* format, ...)
    {
        MCHAR text[4096];
        va_list args;
        va_start(args, format);
#if MAX_TEXT_IS_WIDE
        int n = _vsnwprintf(text, 4095, format, args);
#else
        int n = _vsnprintf(text, 4095, format, args);
#endif
        va_end(args);
        // The count is negative when the text didn't fit, so the zero goes to slot 4095; a
        // 5-character text gets its zero at slot 5.
        text[n < 0 || n > 4095 ? 4095 : n] = 0;
        puts(text);
    }
};

struct MAXScriptThreadLocals
{
    CharStream* current_stdout = nullptr;
};

// The thread-local slot of the script thread's locals.
STANDIN_API extern DWORD thread_locals_index;
// Null on a thread that hasn't been through EnsureScriptThread. CallPrimitive does that before it
// runs a handler, so handlers called that way find their output stream set.
inline MAXScriptThreadLocals* thread_locals()
{
    return static_cast<MAXScriptThreadLocals*>(TlsGetValue(thread_locals_index));
}

// What the host learns of one primitive call: its result, or the error it raised.
enum class ScriptError
{
    // other_script is a MAXScriptException without an entry of its own; foreign is any other C++
    // exception.
    none,
    runtime,
    arg_count,
    conversion,
    other_script,
    foreign
};
// The message sits in a fixed array instead of an MSTR, so the outcome carries no exception object
// or heap text between modules. Check error before result, since a handler may also return null
// without raising anything.
struct PrimitiveOutcome
{
    Value* result = nullptr;
    ScriptError error = ScriptError::none;
    MCHAR message[1024] = {0};
};

typedef Value* (*primitive_fn)(Value** arg_list, int count);

STANDIN_API void standin_register_primitive(class Primitive* primitive);
STANDIN_API void standin_unregister_primitive(class Primitive* primitive);

// A global script function. Constructed statically by a plug-in, so it registers when the
// library loads and leaves when it unloads.
class Primitive
{
public:
    // The name is kept as a pointer, so it must outlive the primitive, as a literal does.
    // Registration stores this object's address, which is why copying is forbidden and the
    // destructor takes it off the list.
    Primitive(const MCHAR* name, primitive_fn fn, short flags = 0) : name_(name), fn_(fn), flags_(flags)
    {
        standin_register_primitive(this);
    }
    virtual ~Primitive() { standin_unregister_primitive(this); }
    Primitive(const Primitive&) = delete;

    const MCHAR* name() const { return name_; }
    short flags() const { return flags_; }

    // Runs the handler; compiled into the module that defines the primitive.
    virtual void call(Value** args, int count, PrimitiveOutcome& outcome)
    {
        // The call is virtual so that the host reaches the plug-in's compiled body through the
        // vtable. The handlers go from derived to base, since the first match wins: with
        // MAXScriptException ahead of the others, the exact kind of error would be lost.
        try
        {
            outcome.result = fn_(args, count);
            return;
        }
        catch (const RuntimeError& e)
        {
            report(outcome, ScriptError::runtime, e.message());
        }
        catch (const ArgCountError& e)
        {
            report(outcome, ScriptError::arg_count, e.message());
        }
        catch (const ConversionError& e)
        {
            report(outcome, ScriptError::conversion, e.message());
        }
        catch (const MAXScriptException& e)
        {
            report(outcome, ScriptError::other_script, e.message());
        }
        catch (const std::exception& e)
        {
            // Standard errors land here, such as std::bad_alloc from a string or std::out_of_range
            // from a Tab. what() is 8-bit, so it is converted to the host's width.
            report(outcome, ScriptError::foreign, MSTR_from_8bit(e.what()));
        }
        catch (...)
        {
            report(outcome, ScriptError::foreign, _M("unknown exception"));
        }
    }

private:
    static void report(PrimitiveOutcome& outcome, ScriptError error, const MSTR& text)
    {
        outcome.result = nullptr;
        outcome.error = error;
        // The message has 1024 slots and one is needed for the zero, so a text of 2000 characters
        // is cut to 1023.
        int n = text.Length() < 1023 ? text.Length() : 1023;
        for (int i = 0; i < n; ++i)
            outcome.message[i] = text.data()[i];
        outcome.message[n] = 0;
    }

    const MCHAR* name_;
    primitive_fn fn_;
    short flags_;
};
