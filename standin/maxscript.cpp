/*
 * Keeps the host's script values, the registered primitives and the listener text. A value made
 * with new enters one list of live blocks and stays there until it is deleted, normally by
 * CollectValues; interned values and the static constants are outside that list. CallPrimitive
 * finds a primitive by name, makes sure the thread has a listener and lets the primitive fill in
 * the outcome. After a collection, pointers to values from the list are dead.
 */
#include "standin/maxscript.h"

#include <algorithm>
#include <string>
#include <vector>

#include "standin/max_node.h"
#include "standin/standin_host.h"
#include "standin/standin_script.h"

namespace standin {
namespace {

// Every value a script call makes, until the host collects them.
struct Collector
{
    std::vector<void*> live;
    bool collecting = false;
};

Collector& collector()
{
    // Never deleted, so values can still be made and freed while statics are being torn down.
    static Collector* c = new Collector;
    return *c;
}

void forget(void* block)
{
    std::vector<void*>& live = collector().live;
    auto it = std::find(live.begin(), live.end(), block);
    if (it != live.end())
        live.erase(it);
}

template <class T>
Value* make_permanent(T* value)
{
    // Off the list, the value is passed over by CollectValues and lives on.
    forget(value);
    return value;
}

MSTR format_text(const MCHAR* format, ...)
{
    MCHAR text[256];
    va_list args;
    va_start(args, format);
#if MAX_TEXT_IS_WIDE
    _vsnwprintf(text, 255, format, args);
#else
    _vsnprintf(text, 255, format, args);
#endif
    va_end(args);
    // The _vsn functions leave out the terminator when the text is cut, so the last slot is
    // reserved for it.
    text[255] = 0;
    return text;
}

std::basic_string<MCHAR> lower(const MCHAR* text)
{
    std::basic_string<MCHAR> out;
    // Just A to Z are folded; other letters compare as they are. Null text becomes an empty
    // string.
    for (const MCHAR* p = text; p && *p; ++p)
        out += (*p >= 'A' && *p <= 'Z') ? MCHAR(*p - 'A' + 'a') : *p;
    return out;
}

} // namespace

void CollectValues()
{
    Collector& c = collector();
    std::vector<void*> doomed;
    // The list is emptied first and collecting is set, so the deletes below skip the search
    // through it. An array frees its pointer table but not its elements, so those aren't deleted
    // twice.
    doomed.swap(c.live);
    c.collecting = true;
    for (void* block : doomed)
        delete static_cast<Value*>(block);
    c.collecting = false;
}

int LiveValueCount() { return int(collector().live.size()); }

bool SameTextIgnoringCase(const MCHAR* a, const MCHAR* b) { return lower(a) == lower(b); }

} // namespace standin

void* Value::operator new(size_t size)
{
    void* block = MAX_malloc(size);
    if (!block)
        throw std::bad_alloc();
    standin::collector().live.push_back(block);
    return block;
}

void Value::operator delete(void* block)
{
    // Also reached when a constructor throws after operator new, which must take the dead block
    // off the list.
    if (!standin::collector().collecting)
        standin::forget(block);
    MAX_free(block);
}

Value::~Value() = default;

// These objects don't come from operator new, so they are never collected.
Boolean true_value_object(true);
Boolean false_value_object(false);
Undefined undefined_value_object(false);
Undefined ok_value_object(true);
KeyArgMarker keyarg_marker_object;

bool Boolean::try_bool(BOOL& out)
{
    out = value_ ? 1 : 0;
    return true;
}

bool Boolean::try_int(int& out)
{
    out = value_ ? 1 : 0;
    return true;
}

bool String::try_string(const MCHAR*& out)
{
    out = text_.data();
    return true;
}

MSTR String::describe() const { return MSTR(_M("\"")) + text_ + MSTR(_M("\"")); }

Value* Name::intern(const MCHAR* text)
{
    static std::vector<std::pair<std::basic_string<MCHAR>, Value*>>* names =
        new std::vector<std::pair<std::basic_string<MCHAR>, Value*>>;
    std::basic_string<MCHAR> key = standin::lower(text);
    for (auto& entry : *names)
        if (entry.first == key)
            return entry.second;
    // The first spelling is the one kept: after Foo, asking for FOO returns the same value, which
    // prints as #Foo.
    Value* name = standin::make_permanent(new Name(text ? text : _M("")));
    names->push_back({key, name});
    return name;
}

bool Name::try_string(const MCHAR*& out)
{
    out = text_.data();
    return true;
}

MSTR Name::describe() const { return MSTR(_M("#")) + text_; }

Value* Float::intern(float v)
{
    static std::vector<Value*>* floats = new std::vector<Value*>;
    for (Value* f : *floats)
        if (static_cast<Float*>(f)->value_ == v)
            return f;
    Value* f = standin::make_permanent(new Float(v));
    floats->push_back(f);
    return f;
}

bool Float::try_float(float& out)
{
    out = value_;
    return true;
}

bool Float::try_int(int& out)
{
    // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    out = int(value_);
    return true;
}

MSTR Float::describe() const { return standin::format_text(_M("%g"), double(value_)); }

Value* Integer::intern(int v)
{
    static std::vector<Value*>* integers = new std::vector<Value*>;
    for (Value* i : *integers)
        if (static_cast<Integer*>(i)->value_ == v)
            return i;
    Value* i = standin::make_permanent(new Integer(v));
    integers->push_back(i);
    return i;
}

bool Integer::try_float(float& out)
{
    // Beyond 2^24 a float can't hold every integer: 16777217 becomes 16777216.
    out = float(value_);
    return true;
}

bool Integer::try_int(int& out)
{
    out = value_;
    return true;
}

MSTR Integer::describe() const { return standin::format_text(_M("%d"), value_); }

Array::Array(int capacity)
{
    if (capacity > 0)
    {
        data = static_cast<Value**>(MAX_malloc(size_t(capacity) * sizeof(Value*)));
        if (!data)
            throw std::bad_alloc();
        capacity_ = capacity;
    }
}

Array::~Array() { MAX_free(data); }

Value* Array::append(Value* v)
{
    if (size == capacity_)
    {
        // An array built without a capacity starts at 4 slots and then doubles; one built for 3
        // grows to 6.
        int grown = capacity_ ? capacity_ * 2 : 4;
        Value** bigger = static_cast<Value**>(MAX_realloc(data, size_t(grown) * sizeof(Value*)));
        if (!bigger)
            throw std::bad_alloc();
        data = bigger;
        capacity_ = grown;
    }
    data[size++] = v;
    return v;
}

MSTR Array::describe() const
{
    MSTR text(_M("#("));
    for (int i = 0; i < size; ++i)
    {
        if (i)
            text += MSTR(_M(", "));
        text += data[i] ? data[i]->describe() : MSTR(_M("undefined"));
    }
    return text + MSTR(_M(")"));
}

MSTR NodeValue::describe() const { return MSTR(_M("$")) + MSTR(node_ ? node_->GetName() : _M("<deleted>")); }

DWORD thread_locals_index = TlsAlloc();

namespace standin {
namespace {

class Listener : public CharStream
{
public:
    void puts(const MCHAR* text) override { buffer += text; }
    std::basic_string<MCHAR> buffer;
};

Listener& listener()
{
    static Listener* l = new Listener;
    return *l;
}

std::vector<Primitive*>& primitives()
{
    // Built on first use, because primitives register from static constructors that may run before
    // this unit's own statics are ready.
    static std::vector<Primitive*>* list = new std::vector<Primitive*>;
    return *list;
}

} // namespace

void EnsureScriptThread()
{
    if (TlsGetValue(thread_locals_index))
        return;
    // Each thread gets its own locals, but they all point to the one listener.
    static thread_local MAXScriptThreadLocals locals;
    locals.current_stdout = &listener();
    TlsSetValue(thread_locals_index, &locals);
}

CStr ListenerText() { return MSTR_to_8bit(listener().buffer.c_str()); }

void ClearListener() { listener().buffer.clear(); }

int PrimitiveCount() { return int(primitives().size()); }

const MCHAR* PrimitiveName(int i)
{
    return i >= 0 && i < PrimitiveCount() ? primitives()[size_t(i)]->name() : nullptr;
}

bool CallPrimitive(const MCHAR* name, Value** args, int count, PrimitiveOutcome& outcome)
{
    // Cleared first so that nothing of an earlier call remains. A true return means a primitive
    // was found and called, even if it raised an error; with equal names the first registered
    // wins.
    outcome = PrimitiveOutcome();
    for (Primitive* p : primitives())
    {
        if (!SameTextIgnoringCase(p->name(), name))
            continue;
        EnsureScriptThread();
        p->call(args, count, outcome);
        return true;
    }
    return false;
}

} // namespace standin

void standin_register_primitive(Primitive* primitive) { standin::primitives().push_back(primitive); }

void standin_unregister_primitive(Primitive* primitive)
{
    auto& list = standin::primitives();
    list.erase(std::remove(list.begin(), list.end(), primitive), list.end());
}
