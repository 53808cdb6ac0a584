// The Ravlo encoder against libopenjp2, one thread, on photographs: each image coded by both at
// the same ratio of raw bytes to coded bytes (libopenjp2 as `opj_compress -I -r N` codes it:
// irreversible 9/7, five levels, 64 x 64 code blocks, one layer at that ratio, the colour
// transform), each stream decoded (ours by the tests' decoder, with q x and with bin-centre
// reconstruction), PSNR over red, green and blue, bytes and encoding time.
// Goals: at most twice libopenjp2's encoding time; PSNR within 1 dB of it.
//
//   ravlo_bench [image files read by stb_image...]
// Without arguments it codes scikit-image's astronaut and coffee, which scripts/bench-images
// unpacks into build/bench-images/.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <openjpeg.h>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include "bench/bench_timer.h"
#include "rt/image/tarvo_ravlo.h"
#include "tests/rt/image/ravlo_test_decoder.h"

namespace {

// Codes each image with both encoders at a series of ratios, decodes both streams and prints one
// row of size, quality and time per ratio. Load turns a file into RGBA pixels, which Ours and
// Jpeg2000 each take through encoding, decoding and PSNR to a result that Compare sets side by
// side. Only the encoding is timed. libopenjp2 works through stream callbacks, which here read and
// write a growing array in memory, so no file access enters its time.
struct rgba_image
{
    std::string Name;
    int Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;
};

// Asks stb_image for four channels whatever the file holds, then makes each pixel opaque, so
// transparency in the source plays no part. The pixels are copied before stb_image's buffer is
// freed. Returns false if the file cannot be read.
bool Load(const std::string& path, rgba_image* image)
{
    int channels = 0;
    uint8_t* pixels = stbi_load(path.c_str(), &image->Width, &image->Height, &channels, 4);
    if (!pixels)
        return false;
    // For a path without a slash, find_last_of gives npos, and adding 1 wraps to 0, so the whole
    // path becomes the name.
    image->Name = path.substr(path.find_last_of('/') + 1);
    image->Pixels.assign(pixels, pixels + size_t(image->Width) * image->Height * 4);
    for (size_t i = 3; i < image->Pixels.size(); i += 4)
        image->Pixels[i] = 255;
    stbi_image_free(pixels);
    return true;
}

struct result
{
    size_t Bytes = 0;
    // BinCentrePsnr is filled for our encoder only and stays 0 for libopenjp2.
    double Seconds = 0, Psnr = 0, BinCentrePsnr = 0;
};

// The output buffer is allocated once, before the timer, at the encoder's own bound for this size
// and ratio. The stream left by the last run is the one decoded.
result Ours(const rgba_image& image, int ratio)
{
    result out;
    uint64_t bound = RavloEncodedSizeBound(image.Width, image.Height, 0, ratio);
    std::vector<uint8_t> stream(bound);
    out.Seconds = BestSeconds(3, [&] {
        out.Bytes = RavloEncodeRGBA(image.Width, image.Height, image.Width * 4, image.Pixels.data(), 0, ratio,
                                    stream.data(), bound, nullptr);
    });
    ravlo_decoded decoded = RavloTestDecode(stream.data(), out.Bytes, image.Width, image.Height, 0);
    // A decoding problem is only reported; the row is still printed, so its PSNR means nothing
    // when this message appears.
    if (!decoded.Problem.empty())
        std::fprintf(stderr, "%s: our stream does not decode: %s\n", image.Name.c_str(),
                     decoded.Problem.c_str());
    size_t pixels = size_t(image.Width) * image.Height;
    std::vector<uint8_t> times = RavloTestPixels(decoded, image.Width, image.Height, 0);
    // The same decoded stream is turned into pixels twice, so the two PSNR values differ only by
    // the reconstruction rule.
    std::vector<uint8_t> centre = RavloTestPixels(decoded, image.Width, image.Height, 0,
                                                  ravlo_reconstruction::BinCentre);
    out.Psnr = RavloPsnrRGB(times.data(), image.Pixels.data(), pixels);
    out.BinCentrePsnr = RavloPsnrRGB(centre.data(), image.Pixels.data(), pixels);
    return out;
}

// ---- libopenjp2 in memory ----------------------------------------------------------------------

struct memory_stream
{
    std::vector<uint8_t> Bytes;
    // One position shared by reading, writing, skipping and seeking.
    size_t At = 0;
};

// Grows the array only when the write passes its end, so writing after a seek back replaces bytes
// in place. With 100 bytes held, 20 written at 90 make 110, while 4 written at 10 leave 100.
OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    auto* s = static_cast<memory_stream*>(user);
    if (s->At + bytes > s->Bytes.size())
        s->Bytes.resize(s->At + bytes);
    std::memcpy(s->Bytes.data() + s->At, buffer, bytes);
    s->At += bytes;
    return bytes;
}

OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    auto* s = static_cast<memory_stream*>(user);
    // OpenJPEG expects -1 at the end of the data, not 0. Before that, a short count is allowed:
    // with 30 bytes left, a request for 65536 returns 30.
    if (s->At >= s->Bytes.size())
        return OPJ_SIZE_T(-1);
    bytes = std::min(bytes, s->Bytes.size() - s->At);
    std::memcpy(buffer, s->Bytes.data() + s->At, bytes);
    s->At += bytes;
    return bytes;
}

OPJ_OFF_T Skip(OPJ_OFF_T bytes, void* user)
{
    auto* s = static_cast<memory_stream*>(user);
    // A negative skip works through unsigned wrap-around: from 10, adding size_t(-4) gives 6.
    s->At += size_t(bytes);
    return bytes;
}

OPJ_BOOL Seek(OPJ_OFF_T to, void* user)
{
    static_cast<memory_stream*>(user)->At = size_t(to);
    return OPJ_TRUE;
}

opj_stream_t* MemoryStream(memory_stream* s, bool input)
{
    opj_stream_t* stream = opj_stream_create(1 << 16, input ? OPJ_TRUE : OPJ_FALSE);
    // The null free function leaves the memory_stream with the caller, who must keep it alive
    // until the stream is destroyed.
    opj_stream_set_user_data(stream, s, nullptr);
    // For input this is the size of the coded data, so Bytes must be filled before the call; for
    // output it is 0.
    opj_stream_set_user_data_length(stream, s->Bytes.size());
    opj_stream_set_write_function(stream, Write);
    opj_stream_set_read_function(stream, Read);
    opj_stream_set_skip_function(stream, Skip);
    opj_stream_set_seek_function(stream, Seek);
    return stream;
}

std::vector<uint8_t> EncodeJpeg2000(const rgba_image& image, int ratio)
{
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    // A compression ratio, not a bit rate: 512 x 512 pixels of three 8-bit components are 786432
    // bytes, so 15 aims at about 52428.
    parameters.tcp_rates[0] = float(ratio);
    // Makes the encoder allocate by rate; without it the ratio above would not be applied.
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = 1;
    parameters.tcp_mct = 1;
    opj_image_cmptparm_t components[3] = {};
    for (auto& c : components)
    {
        c.dx = c.dy = 1;
        c.w = OPJ_UINT32(image.Width);
        c.h = OPJ_UINT32(image.Height);
        c.prec = 8;
        c.sgnd = 0;
    }
    opj_image_t* picture = opj_image_create(3, components, OPJ_CLRSPC_SRGB);
    // opj_image_create sizes the components only, so the extent of the image is set by hand.
    picture->x1 = OPJ_UINT32(image.Width);
    picture->y1 = OPJ_UINT32(image.Height);
    size_t pixels = size_t(image.Width) * image.Height;
    // Splits the interleaved pixels into one plane of integers per colour and leaves alpha out.
    for (int k = 0; k < 3; ++k)
        for (size_t i = 0; i < pixels; ++i)
            picture->comps[k].data[i] = image.Pixels[i * 4 + k];
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_setup_encoder(codec, &parameters, picture);
    memory_stream out;
    opj_stream_t* stream = MemoryStream(&out, false);
    // Stops at the first step that fails; the three destroy calls run either way.
    bool coded = opj_start_compress(codec, picture, stream) && opj_encode(codec, stream) &&
                 opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(picture);
    if (!coded)
        out.Bytes.clear();
    out.Bytes.resize(out.At);
    return out.Bytes;
}

std::vector<uint8_t> DecodeJpeg2000(const std::vector<uint8_t>& bytes, size_t pixels)
{
    memory_stream in{bytes, 0};
    opj_stream_t* stream = MemoryStream(&in, true);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_setup_decoder(codec, &parameters);
    opj_image_t* picture = nullptr;
    // Starting from 255 sets alpha and leaves an all-white picture if decoding fails, so a failure
    // shows as a poor PSNR.
    std::vector<uint8_t> out(pixels * 4, 255);
    // The clamp guards the narrowing to a byte, where 258 would otherwise become 2.
    if (opj_read_header(stream, codec, &picture) && opj_decode(codec, stream, picture) &&
        opj_end_decompress(codec, stream))
        for (int k = 0; k < 3; ++k)
            for (size_t i = 0; i < pixels; ++i)
                out[i * 4 + k] = uint8_t(std::min(255, std::max(0, picture->comps[k].data[i])));
    // picture is still null if the header could not be read, which opj_image_destroy accepts.
    opj_image_destroy(picture);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return out;
}

result Jpeg2000(const rgba_image& image, int ratio)
{
    result out;
    std::vector<uint8_t> stream;
    // This time includes filling the planes, setting up the codec and growing the output array,
    // while ours covers the encoder call alone.
    out.Seconds = BestSeconds(3, [&] { stream = EncodeJpeg2000(image, ratio); });
    out.Bytes = stream.size();
    size_t pixels = size_t(image.Width) * image.Height;
    std::vector<uint8_t> decoded = DecodeJpeg2000(stream, pixels);
    out.Psnr = RavloPsnrRGB(decoded.data(), image.Pixels.data(), pixels);
    return out;
}

void Compare(const rgba_image& image, int ratio)
{
    result ours = Ours(image, ratio), peer = Jpeg2000(image, ratio);
    // A positive gap means our PSNR is higher, taken from the q x reconstruction; a time factor
    // above 1 means our encoder is slower.
    std::printf("%-14s 1:%-3d  ours %7zu B %6.2f / %6.2f dB %7.1f ms   libopenjp2 %7zu B %6.2f dB %7.1f ms   "
                "gap %+5.2f dB  time x%.2f\n",
                image.Name.c_str(), ratio, ours.Bytes, ours.Psnr, ours.BinCentrePsnr, ours.Seconds * 1e3,
                peer.Bytes, peer.Psnr, peer.Seconds * 1e3, ours.Psnr - peer.Psnr,
                ours.Seconds / peer.Seconds);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> paths(argv + 1, argv + argc);
    if (paths.empty())
        for (const char* name : {"astronaut", "coffee"})
            paths.push_back(std::string(TARVO_SOURCE_DIR) + "/build/bench-images/" + name + ".png");
    std::printf(
        "ours: bytes, PSNR over RGB with q x / bin-centre reconstruction, encoding time (best of 3)\n");
    for (const std::string& path : paths)
    {
        rgba_image image;
        if (!Load(path, &image))
        {
            std::fprintf(stderr, "%s: cannot be read (scripts/bench-images unpacks the default images)\n",
                         path.c_str());
            // One unreadable image ends the whole run, and later paths are not tried.
            return 1;
        }
        // The two main ratios come first; the eight below trace quality and time from light to
        // strong compression.
        for (int ratio : {15, 64})
            Compare(image, ratio);
        std::printf("  curve:\n");
        for (int ratio : {4, 6, 8, 12, 20, 24, 32, 48})
            Compare(image, ratio);
    }
    return 0;
}
