// Seeks, writes, lent room and reads of the memory writer and the catenating reader, driven by the
// input and checked against a plain byte vector: no access outside the buffers, and every
// byte where the model says it is.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rt/io/tarvo_catenating_reader.h"
#include "rt/io/tarvo_memory_file_reader.h"
#include "rt/io/tarvo_memory_file_writer.h"

namespace {

// A read cursor over the input. Reads past the end give 0 and do not advance, so callers need no
// length checks, but their loops must test Empty() to stop.
struct Input
{
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;

    bool Empty() const { return At >= Size; }
    uint32_t Byte() { return At < Size ? Data[At++] : 0; }
    uint32_t Short() { return Byte() | Byte() << 8; }
};

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckWriter(Input& in)
{
    // The argument runs from 1 to 256, never 0.
    FileWriter* writer = NewMemoryFileWriter(1 + static_cast<int32_t>(in.Byte()));
    std::vector<uint8_t> model;
    uint32_t cursor = 0;
    for (int step = 0; step < 64 && !in.Empty(); ++step)
    {
        uint32_t length = in.Short() % 3000;
        uint32_t operation = in.Byte();
        if (operation % 3 == 0)
        {
            // Offsets run from -500 to 2499. After a negative one the model's cursor stays put, so
            // later steps also check that the writer's position did not move.
            int32_t offset = static_cast<int32_t>(length) - 500;
            uint32_t got = writer->Seek(writer, offset, SeekFromStart);
            if (offset < 0)
                continue;
            Require(got == static_cast<uint32_t>(offset));
            cursor = got;
            // A seek past the end extends the model with zeros at once, even if no write follows.
            if (model.size() < cursor)
                model.resize(cursor, 0);
            continue;
        }
        std::vector<uint8_t> bytes(length, static_cast<uint8_t>(step));
        if (operation % 7 == 1)
        {
            // Lent room is cleared, whatever was written there before, and filled in place.
            uint8_t* room = writer->Reserve(writer, length);
            Require(room != nullptr || length == 0);
            for (uint32_t i = 0; i < length; ++i)
                Require(room[i] == 0);
            if (length != 0)
                std::memcpy(room, bytes.data(), length);
        }
        else
            Require(writer->Write(writer, length, bytes.data()));
        // Writing inside existing data keeps the tail: with size 100, cursor 40 and length 30,
        // bytes 40 to 69 change and the size stays 100.
        if (model.size() < cursor + length)
            model.resize(cursor + length, 0);
        std::copy(bytes.begin(), bytes.end(), model.begin() + cursor);
        cursor += length;
    }
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    // The buffer is taken before Close and from then on is released separately from the writer.
    Require(TakeMemoryWriterBuffer(writer, &buffer, &size));
    Require(size == model.size() && (size == 0 || std::memcmp(buffer, model.data(), size) == 0));
    FreeTakenWriterBuffer(buffer);
    writer->Close(writer);
}

void CheckCatenation(Input& in)
{
    int32_t count = 1 + static_cast<int32_t>(in.Byte() % 6);
    int32_t alignment = static_cast<int32_t>(in.Byte() % 70);
    // Alignment 0 means no padding, the same as 1, and must not reach the division below.
    int32_t gap = alignment == 0 ? 1 : alignment;
    std::vector<std::vector<uint8_t>> parts(static_cast<size_t>(count));
    std::vector<FileReader*> readers;
    std::vector<uint8_t> model;
    for (auto& part : parts)
    {
        // Fill values start at 1, so part bytes never look like zero padding.
        part.assign(in.Byte() % 200, static_cast<uint8_t>(readers.size() + 1));
        readers.push_back(NewMemoryFileReader(static_cast<uint32_t>(part.size()), part.data()));
        model.insert(model.end(), part.begin(), part.end());
        // Rounds up after each part, the last included: 65 bytes with a gap of 32 become (65 + 31)
        // / 32 * 32 = 96.
        model.resize((model.size() + static_cast<size_t>(gap) - 1) / static_cast<size_t>(gap) *
                         static_cast<size_t>(gap),
                     0);
    }
    FileReader* catenated = NewCatenatingReader(count, readers.data(), alignment);
    Require(catenated != nullptr);
    uint32_t size = 0;
    Require(catenated->GetSize(catenated, &size) && size == model.size());
    std::vector<uint8_t> out(4096);
    while (!in.Empty())
    {
        // Positions reach up to 9 past the end, and the added 10 keeps the divisor nonzero when
        // all parts are empty.
        uint32_t position = in.Short() % (size + 10);
        uint32_t wanted = in.Short() % 2000;
        uint32_t got = catenated->ReadAt(catenated, position, wanted, out.data());
        // Testing the position first keeps the unsigned subtraction from wrapping. With size 100,
        // position 90 and 50 wanted, 10 bytes are expected.
        uint32_t expected = position >= size ? 0 : std::min(wanted, size - position);
        Require(got == expected);
        Require(got == 0 || std::memcmp(out.data(), model.data() + position, got) == 0);
    }
    // The part readers stay the caller's to close, after the reader built on them.
    catenated->Close(catenated);
    for (FileReader* reader : readers)
        reader->Close(reader);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    if (in.Byte() & 1)
        CheckWriter(in);
    else
        CheckCatenation(in);
    return 0;
}
