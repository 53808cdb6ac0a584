#include "crash_test_support.h"

#include <gtest/gtest.h>
#include <ws2tcpip.h>
#include <shlobj.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "crash/tarvo_crash_dump.h"

namespace {

// Generous bound for an answered box to go away on a loaded machine.
constexpr int kBoxWaitPolls = 6000;
constexpr auto kPoll = std::chrono::milliseconds(20);

struct box_search
{
    HWND skipped; // the box just answered, while it is still going away
    HWND found;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<box_search*>(context);
    if (window == search->skipped)
        return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    char class_name[64];
    if (!GetClassNameA(window, class_name, sizeof class_name) || strcmp(class_name, "#32770") != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

// Any visible dialog box of this process. The caller tells boxes apart by the title it
// reads once from the box found: looking for one title and then for any other box would
// take a box that appears between the two looks for an unexpected one.
HWND FindBox(HWND skipped)
{
    box_search search = {skipped, nullptr};
    EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The message is the longest static text of the box (the icon's static has none).
BOOL CALLBACK CollectText(HWND child, LPARAM context)
{
    auto* text = reinterpret_cast<std::string*>(context);
    char class_name[64];
    if (!GetClassNameA(child, class_name, sizeof class_name) || _stricmp(class_name, "Static") != 0)
        return TRUE;
    char buffer[4096];
    const int length = GetWindowTextA(child, buffer, sizeof buffer);
    if (length > 0 && static_cast<size_t>(length) > text->size())
        text->assign(buffer, length);
    return TRUE;
}

seen_box Describe(HWND box, bool expected)
{
    seen_box seen;
    char title[256];
    GetWindowTextA(box, title, sizeof title);
    seen.title = title;
    EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&seen.text));
    seen.has_cancel = GetDlgItem(box, IDCANCEL) != nullptr;
    seen.expected = expected;
    return seen;
}

void Press(HWND box, int button)
{
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
}

int DismissButton(HWND box)
{
    if (GetDlgItem(box, IDCANCEL))
        return IDCANCEL;
    if (GetDlgItem(box, IDNO))
        return IDNO;
    return IDOK;
}

uint64_t g_fixed_time = 0;
uint64_t FixedClock() { return g_fixed_time; }

uint16_t BoundPort(SOCKET socket)
{
    sockaddr_in address = {};
    int length = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

SOCKET BindLoopback()
{
    SOCKET bound = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return bound;
}

} // namespace

box_answerer::box_answerer(std::vector<box_reply> script)
    : script_(std::move(script)), thread_([this] { Run(); })
{}

box_answerer::~box_answerer()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::vector<seen_box> box_answerer::finish()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    return seen_;
}

void box_answerer::Run()
{
    size_t next = 0;
    HWND last = nullptr;
    while (!stop_)
    {
        // A handle may be reused once its box has gone: skip the last box only while it lives.
        if (last && !IsWindow(last))
            last = nullptr;
        HWND box = FindBox(last);
        if (!box)
        {
            std::this_thread::sleep_for(kPoll);
            continue;
        }
        // A box that is not the script's next one means the flow went elsewhere.
        seen_box seen = Describe(box, false);
        seen.expected = next < script_.size() && seen.title == script_[next].title;
        Press(box, seen.expected ? script_[next++].button : DismissButton(box));
        seen_.push_back(std::move(seen));
        // The next box may share this one's title: wait until this one has gone.
        for (int poll = 0; poll < kBoxWaitPolls && IsWindow(box); ++poll)
            std::this_thread::sleep_for(kPoll);
        last = box;
    }
}

loopback_collector::loopback_collector()
{
    listener_ = BindLoopback();
    listen(listener_, 1);
    port_ = BoundPort(listener_);
    thread_ = std::thread([this] { Run(); });
}

loopback_collector::~loopback_collector()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    closesocket(listener_);
}

std::string loopback_collector::port() const { return std::to_string(port_); }

std::string loopback_collector::finish()
{
    // The reporter has returned: a connection it made is already queued or over.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    return received_;
}

void loopback_collector::Run()
{
    // Short waits, so that a connection already queued when finish() is called is still read.
    for (;;)
    {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener_, &readable);
        timeval wait = {0, 50000};
        if (select(0, &readable, nullptr, nullptr, &wait) > 0)
            break;
        if (stop_)
            return;
    }
    SOCKET connection = accept(listener_, nullptr, nullptr);
    if (connection == INVALID_SOCKET)
        return;
    // A sender that never closes fails the test instead of hanging it.
    DWORD timeout_ms = 60000;
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms),
               sizeof timeout_ms);
    char piece[4096];
    for (;;)
    {
        const int got = recv(connection, piece, sizeof piece, 0);
        if (got <= 0)
            break;
        received_.append(piece, got);
    }
    closesocket(connection);
}

refused_port::refused_port()
{
    socket_ = BindLoopback();
    port_ = BoundPort(socket_);
}

refused_port::~refused_port() { closesocket(socket_); }

std::string refused_port::port() const { return std::to_string(port_); }

endpoints_scope::endpoints_scope(const std::string& first, const std::string& second,
                                 const std::string& third, const char* host)
    : ports_{first, second, third}, host_(host), previous_(CollectorEndpoints())
{
    for (uint32_t i = 0; i < kCollectorEndpointCount; ++i)
        endpoints_[i] = {host_.c_str(), ports_[i].c_str()};
    SetCollectorEndpoints(endpoints_);
}

endpoints_scope::~endpoints_scope() { SetCollectorEndpoints(previous_); }

namespace {

// Before any test runs, the collector is a refusing loopback port: a test that forgets its
// own endpoints, or a flow that goes wrong and answers yes, still sends nothing off the
// machine.
class loopback_endpoints_environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        sockets_ = std::make_unique<sockets_scope>();
        refused_ = std::make_unique<refused_port>();
        endpoints_ = std::make_unique<endpoints_scope>(refused_->port(), refused_->port(), refused_->port());
    }
    void TearDown() override
    {
        endpoints_.reset();
        refused_.reset();
        sockets_.reset();
    }

private:
    std::unique_ptr<sockets_scope> sockets_;
    std::unique_ptr<refused_port> refused_;
    std::unique_ptr<endpoints_scope> endpoints_;
};

::testing::Environment* const g_loopback_endpoints = ::testing::AddGlobalTestEnvironment(
    new loopback_endpoints_environment);

} // namespace

fixed_clock_scope::fixed_clock_scope(uint64_t time)
{
    g_fixed_time = time;
    SetCrashClock(FixedClock);
}

fixed_clock_scope::~fixed_clock_scope() { SetCrashClock(nullptr); }

sockets_scope::sockets_scope()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
}

sockets_scope::~sockets_scope() { WSACleanup(); }

fake_fault::fake_fault()
{
    memset(&record, 0, sizeof record);
    memset(&context, 0, sizeof context);
    RtlCaptureContext(&context);
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
#ifdef _WIN64
    record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
#else
    record.ExceptionAddress = reinterpret_cast<void*>(context.Eip);
#endif
    pointers.ExceptionRecord = &record;
    pointers.ContextRecord = &context;
}

namespace {

uint64_t RunBaseTime()
{
    static const uint64_t base = [] {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        return ((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) ^
               (static_cast<uint64_t>(GetCurrentProcessId()) << 12);
    }();
    return base;
}

} // namespace

uint64_t UniqueDumpTime(uint32_t offset) { return RunBaseTime() + offset; }

std::string UniqueFileName(const char* stem)
{
    char token[32];
    snprintf(token, sizeof token, "%llx", static_cast<unsigned long long>(RunBaseTime()));
    return std::string(stem) + "_" + token + ".dmp";
}

std::string TempFolder()
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return folder;
}

std::string DesktopFolder()
{
    char folder[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, folder);
    return folder;
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

bool FindDumpStream(const std::string& dump, uint32_t stream_type, std::string* stream)
{
    stream->clear();
    auto word = [&](size_t offset, uint32_t* value) {
        if (offset + 4 > dump.size())
            return false;
        memcpy(value, dump.data() + offset, 4);
        return true;
    };
    uint32_t signature = 0, count = 0, directory = 0;
    if (!word(0, &signature) || signature != 0x504D444Du)
        return false; // "MDMP"
    if (!word(8, &count) || !word(12, &directory))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t type = 0, size = 0, offset = 0;
        const size_t entry = directory + 12u * i;
        if (!word(entry, &type) || !word(entry + 4, &size) || !word(entry + 8, &offset))
            return false;
        if (type != stream_type)
            continue;
        if (static_cast<size_t>(offset) + size > dump.size())
            return false;
        stream->assign(dump.data() + offset, size);
        return true;
    }
    return true;
}
