#pragma once
// Helpers for the crash reporter tests: a thread that answers its boxes, a loopback
// collection service, fixed clocks and a reader of the minidump's header.

#include <winsock2.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "crash/tarvo_product_values.h"

// One box to wait for and the button to press in it (IDYES, IDNO, IDCANCEL, IDOK).
struct box_reply
{
    std::string title;
    int button;
};

struct seen_box
{
    std::string title;
    std::string text;
    bool has_cancel;
    bool expected; // false: a box beyond the script, dismissed
};

// Answers this process's boxes from a second thread: first the scripted ones in order,
// then any other box is recorded and dismissed, so that a wrong flow fails instead of
// hanging the test.
class box_answerer
{
public:
    explicit box_answerer(std::vector<box_reply> script);
    ~box_answerer();
    // Stops the thread and gives every box it saw.
    std::vector<seen_box> finish();

private:
    void Run();
    std::vector<box_reply> script_;
    std::vector<seen_box> seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A collection service on 127.0.0.1 that takes one connection and keeps every byte.
class loopback_collector
{
public:
    loopback_collector();
    ~loopback_collector();
    std::string port() const;
    // Waits for the connection to end (or for none to come) and gives what arrived.
    std::string finish();

private:
    void Run();
    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    std::string received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A loopback port that refuses connections for as long as this object lives.
class refused_port
{
public:
    refused_port();
    ~refused_port();
    std::string port() const;

private:
    SOCKET socket_ = INVALID_SOCKET;
    uint16_t port_ = 0;
};

// Installs endpoints for the lifetime of the object and restores the ones before it after:
// the loopback ones every test of this program starts with, never the product's.
class endpoints_scope
{
public:
    endpoints_scope(const std::string& first, const std::string& second, const std::string& third,
                    const char* host = "127.0.0.1");
    ~endpoints_scope();

private:
    std::string ports_[kCollectorEndpointCount];
    std::string host_;
    crash_endpoint endpoints_[kCollectorEndpointCount];
    const crash_endpoint* previous_;
};

// Makes the reporter's clock read time, so that the dump's name is known beforehand.
class fixed_clock_scope
{
public:
    explicit fixed_clock_scope(uint64_t time);
    ~fixed_clock_scope();
};

// Starts Windows Sockets for a test and ends them after.
struct sockets_scope
{
    sockets_scope();
    ~sockets_scope();
};

// A captured context and a made-up access violation at the caller, as a guarded region's
// filter would receive them.
struct fake_fault
{
    fake_fault();
    EXCEPTION_RECORD record;
    CONTEXT context;
    EXCEPTION_POINTERS pointers;
};

// Under Wine the desktop may be the user's home folder, shared by every prefix and every
// run of these tests at the same time: names on it carry a token of this run.
uint64_t UniqueDumpTime(uint32_t offset);
std::string UniqueFileName(const char* stem);

std::string TempFolder();
std::string DesktopFolder();
bool FileExists(const std::string& path);
std::string ReadWholeFile(const std::string& path);

// The bytes of the named stream type in a minidump, empty when absent; false when the
// bytes are not a minidump at all.
bool FindDumpStream(const std::string& dump, uint32_t stream_type, std::string* stream);
