/*
 * Streams a crash dump to the first collection endpoint that accepts a TCP connection. UploadDump
 * checks its input and connects, then SendStream writes the heading lines and the file's bytes
 * through one stream_sender, which groups them into pieces of kPieceBytes. The first failure
 * clears the sender's ok flag and turns later flushes into no-ops, so the writing functions return
 * nothing and the flag is read once at the end.
 */
#include "crash/tarvo_crash_upload.h"

#include <ws2tcpip.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "crash/tarvo_crash.h"
#include "crash/tarvo_product_values.h"

namespace {

constexpr uint32_t kPieceBytes = 1024;

// The socket is a blocking one, so an address that does not answer holds the caller until the
// system's connect timeout passes.
SOCKET ConnectToAddress(const addrinfo* address)
{
    SOCKET connection = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (connection == INVALID_SOCKET)
        return INVALID_SOCKET;
    if (connect(connection, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0)
        return connection;
    // A socket whose connect failed cannot be connected again: every try gets a new one.
    closesocket(connection);
    return INVALID_SOCKET;
}

SOCKET ConnectToEndpoint(const crash_endpoint& endpoint)
{
    addrinfo hints = {};
    // Allows IPv4 and IPv6 alike, so a host name may resolve to several addresses, tried below in
    // the order given.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* addresses = nullptr;
    if (getaddrinfo(endpoint.host, endpoint.port, &hints, &addresses) != 0)
        return INVALID_SOCKET;
    SOCKET connection = INVALID_SOCKET;
    for (const addrinfo* address = addresses; address && connection == INVALID_SOCKET;
         address = address->ai_next)
        connection = ConnectToAddress(address);
    // The addresses belong to this list, so it is freed only after the last connect.
    freeaddrinfo(addresses);
    return connection;
}

// Gathers small writes into whole pieces and remembers the first failure.
struct stream_sender
{
    SOCKET connection;
    // Bytes waiting in pending, from 0 to kPieceBytes. A full buffer is sent only when more bytes
    // arrive or at the final Flush.
    uint32_t used;
    // Once false it stays false for the rest of the stream.
    bool ok;
    char pending[kPieceBytes];
};

// send may take fewer bytes than offered: if it takes 600 of 1024, the next round offers the
// remaining 424.
bool SendAll(SOCKET connection, const char* bytes, uint32_t count)
{
    while (count > 0)
    {
        const int sent = send(connection, bytes, static_cast<int>(count), 0);
        if (sent <= 0)
            return false;
        bytes += sent;
        count -= static_cast<uint32_t>(sent);
    }
    return true;
}

void Flush(stream_sender* sender)
{
    if (sender->ok && sender->used > 0)
        sender->ok = SendAll(sender->connection, sender->pending, sender->used);
    // Emptied even after a failure. Otherwise a full buffer would leave Put no room, and its loop
    // would never end.
    sender->used = 0;
}

// Splits input across pieces: with 1000 bytes waiting, 100 new ones go in as 24, a flush, then 76.
void Put(stream_sender* sender, const char* bytes, size_t count)
{
    while (count > 0)
    {
        if (sender->used == kPieceBytes)
            Flush(sender);
        size_t room = kPieceBytes - sender->used;
        const size_t take = count < room ? count : room;
        memcpy(sender->pending + sender->used, bytes, take);
        sender->used += static_cast<uint32_t>(take);
        bytes += take;
        count -= take;
    }
}

void PutText(stream_sender* sender, const char* text) { Put(sender, text, strlen(text)); }

// Line breaks would end the value's line early and shift every later line of the stream.
void PutEscaped(stream_sender* sender, const char* value)
{
    for (const char* c = value; *c; ++c)
    {
        if (*c == '\n')
            PutText(sender, "%0A");
        else if (*c == '\r')
            PutText(sender, "%0D");
        else
            Put(sender, c, 1);
    }
}

void PutValueLine(stream_sender* sender, const char* key, const char* value)
{
    if (!value)
        return;
    // The key is not escaped, so it must hold no line break. An empty value still sends its key
    // and equals sign.
    PutText(sender, key);
    PutText(sender, "=");
    PutEscaped(sender, value);
    PutText(sender, "\n");
}

void PutDumpBytes(stream_sender* sender, const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        PutText(sender, "The crash dump file could not be opened.\n");
        return;
    }
    char piece[kPieceBytes];
    DWORD read = 0;
    // Testing ok each round stops the reading as soon as the connection fails, rather than going
    // through the rest of a large dump.
    while (sender->ok)
    {
        if (!ReadFile(file, piece, kPieceBytes, &read, nullptr))
        {
            // A dump cut short must not be reported as delivered.
            sender->ok = false;
            break;
        }
        // A successful read of zero bytes is the end of the file.
        if (read == 0)
            break;
        Put(sender, piece, read);
    }
    CloseHandle(file);
}

bool SendStream(SOCKET connection, const char* path, const char* file_name)
{
    const crash_reporter_info& info = InstalledCrashReporterInfo();
    stream_sender sender;
    sender.connection = connection;
    sender.used = 0;
    sender.ok = true;
    PutText(&sender, info.application_name);
    PutText(&sender, "\n");
    PutText(&sender, file_name);
    PutText(&sender, "\n");
    PutValueLine(&sender, "subtype", info.subtype);
    PutValueLine(&sender, "version", info.version);
    PutValueLine(&sender, "comment", info.comment);
    // Marks the end of the optional lines; the dump's bytes follow unescaped.
    PutText(&sender, "file_data\n");
    PutDumpBytes(&sender, path);
    // The last piece is still waiting here. ok must be read after this flush, or a failure to send
    // the end of the dump would go unnoticed.
    Flush(&sender);
    return sender.ok;
}

} // namespace

SOCKET ConnectToCollector()
{
    const crash_endpoint* endpoints = CollectorEndpoints();
    for (uint32_t i = 0; i < kCollectorEndpointCount; ++i)
    {
        SOCKET connection = ConnectToEndpoint(endpoints[i]);
        if (connection != INVALID_SOCKET)
            return connection;
    }
    return INVALID_SOCKET;
}

bool UploadDump(const char* path, const char* file_name)
{
    // Checked before connecting, so the service never receives a stream without a name.
    if (!path || !file_name || !InstalledCrashReporterInfo().application_name)
        return false;
    SOCKET connection = ConnectToCollector();
    if (connection == INVALID_SOCKET)
        return false;
    bool sent = SendStream(connection, path, file_name);
    // The service reads until the connection ends; a graceful end lets it see every byte.
    if (shutdown(connection, SD_SEND) != 0)
        sent = false;
    closesocket(connection);
    return sent;
}
