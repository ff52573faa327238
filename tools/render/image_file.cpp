/*
 * Decodes PNG and OpenEXR files into RGBA float images and encodes such images back. A read opens
 * the file, picks the decoder from the leading bytes, checks the size and only then allocates the
 * pixels. PNG work is split into steps that libpng may abandon by a jump, with a small shared
 * record carrying the reason back to the caller; OpenEXR work uses exceptions, which are turned
 * into ToolError here. Writers validate the image first, encode into an AtomicFile and commit it
 * as the last act, so an error on the way skips the commit.
 */
#include "render/image_file.h"

#include <png.h>
#include <sys/stat.h>

#include <IexBaseExc.h>
#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfPartType.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/os/os.h"
#include "render/atomic_file.h"
#include "render/exr_header_walk.h"
#include "render/tool_error.h"

namespace korvane::render {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw ToolError(path + ": " + what);
}

// Library messages sometimes span lines; ours never do.
std::string one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The sides are tested first, so the product is at most 2^32 and fits int64_t. Both limits matter:
// 65536x4096 is exactly 268435456 pixels and passes, while 65536x4097 has allowed sides but too
// many pixels.
void check_size(const std::string& path, int64_t width, int64_t height) {
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide ||
        width * height > kMaxImagePixels) {
        fail(path, "image size " + std::to_string(width) + "x" + std::to_string(height) +
                       " is out of range (1 to 65536 on a side, at most 268435456 pixels)");
    }
}

// Call check_size first: the casts to int rely on its limits. A failed allocation becomes an error
// that names the file.
sim::Image make_image(const std::string& path, int64_t width, int64_t height, sim::Rgba fill) {
    try {
        return sim::Image(static_cast<int>(width), static_cast<int>(height), fill);
    } catch (const std::bad_alloc&) {
        fail(path, "not enough memory for a " + std::to_string(width) + "x" +
                       std::to_string(height) + " image");
    }
}

void check_writable(const std::string& path, const sim::Image& image) {
    if (image.width < 1 || image.height < 1) {
        fail(path, "cannot write an image of " + std::to_string(image.width) + "x" +
                       std::to_string(image.height) + " pixels");
    }
    // The encoders walk the pixels by width and height alone, so a shorter vector would be read
    // past its end. Casting the width first makes the product a size_t, not an int.
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
        fail(path, "cannot write: the image holds " + std::to_string(image.pixels.size()) +
                       " pixels for a size of " + std::to_string(image.width) + "x" +
                       std::to_string(image.height));
    }
}

// 0..1 (NaN as 0) to 0..scale, rounded to nearest; in double so that the
// addition cannot round a value just below one half up.
unsigned quantise(float value, double scale) {
    // A NaN fails `value > 0` and so becomes 0. At scale 255, 0.5 gives 127.5 + 0.5 = 128, and 1
    // gives 255.5, which the cast cuts to 255.
    const double clamped = value > 0 ? (value < 1 ? value : 1) : 0;
    return static_cast<unsigned>(clamped * scale + 0.5);
}

// ---- PNG ----------------------------------------------------------------
//
// libpng reports an error by longjmp. Every libpng call runs inside
// run_png_step, whose setjmp catches it; the only frames the jump leaves are
// the step's and libpng's own, and the step functions keep nothing with a
// destructor. The C++ objects (handles, buffers, the image) live in the
// callers, outside the jump.

// What the callbacks share with the code that set them up.
struct PngIo {
    // Borrowed: the code that opened the stream closes it.
    std::FILE* file = nullptr;
    int system_error = 0;  // errno of a failed read or write
    // Set when a read comes up short without a stream error, so that a cut-off file is told apart
    // from a failing disk.
    bool truncated = false;
    // A fixed array, so the error callback needs no allocation before it jumps; longer texts are
    // cut to 255 characters.
    char message[256] = {};
};

void on_png_error(png_structp png, png_const_charp text) {
    auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
    std::snprintf(io->message, sizeof io->message, "%s", text);
    // libpng requires that its error handler never returns. The jump lands in the setjmp of
    // run_png_step, which then returns false.
    png_longjmp(png, 1);
}

// Warnings (a doubtful ICC profile, a damaged ancillary chunk) are no reason
// to stop, and the renderer has nowhere useful to print them.
void on_png_warning(png_structp, png_const_charp) {}

// A short read has two causes, and the reason is stored before png_error because that call does
// not come back. The text given to png_error matters little: fail_png_read looks at system_error
// and truncated first.
void on_png_read(png_structp png, png_bytep data, size_t size) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    if (std::fread(data, 1, size, io->file) == size) return;
    if (std::ferror(io->file)) {
        io->system_error = errno != 0 ? errno : EIO;
        png_error(png, "read error");
    }
    io->truncated = true;
    png_error(png, "unexpected end of file");
}

void on_png_write(png_structp png, png_bytep data, size_t size) {
    auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, size, io->file) == size) return;
    // Zero in system_error means that no system call failed, so an unset errno is replaced by EIO
    // to keep the failure visible.
    io->system_error = errno != 0 ? errno : EIO;
    png_error(png, "write error");
}

// Does nothing, but has to be passed: given a null flush function, libpng may fall back to its
// own, which takes the io pointer for a FILE*, and here that is a PngIo.
void on_png_flush(png_structp) {}

// Runs one step under a fresh setjmp and returns false if libpng jumped out of it; the PngIo then
// holds the reason. The step is called from here because a jump is valid only while the function
// that called setjmp is still running. A step may thus stop at any libpng call, leaving its job
// partly filled.
bool run_png_step(png_structp png, void (*step)(png_structp, void*), void* context) {
    if (setjmp(png_jmpbuf(png))) return false;
    step(png, context);
    return true;
}

// Frees the libpng structs however read_png ends, by return or by exception. The info pointer can
// still be null when creating it was what failed.
struct PngReadHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadHandles() {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

struct PngWriteHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriteHandles() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

// Carries values into and out of the two read steps through libpng's plain void* context. The
// pointers are borrowed from read_png, which keeps the buffers and the image alive across both
// steps.
struct PngReadJob {
    png_infop info = nullptr;
    // From the header, after the conversion to RGBA.
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    // Bits per channel after the conversion: a 1, 2 or 4 bit file shows 8 here.
    int bits = 0;
    int channels = 0;
    std::size_t row_bytes = 0;
    bool interlaced = false;
    // Set up before the pixels are read.
    png_bytepp rows = nullptr;  // every row, for an interlaced image
    png_bytep row = nullptr;    // one row, otherwise
    sim::Rgba* pixels = nullptr;
};

// Expects four channels packed without padding, which read_png has verified. PNG stores 16-bit
// samples high byte first, so bytes 0x80 0x00 make 32768, or about 0.50001. At that depth a pixel
// takes 8 bytes: channel 1 of pixel 2 starts at byte 8 * 2 + 2 * 1 = 18.
void convert_png_row(const png_byte* row, png_uint_32 width, int bits, sim::Rgba* out) {
    for (png_uint_32 x = 0; x < width; ++x) {
        float channel[4];
        for (int c = 0; c < 4; ++c) {
            channel[c] =
                bits == 16
                    ? static_cast<float>((row[8 * x + 2 * c] << 8) | row[8 * x + 2 * c + 1]) /
                          65535.0f
                    : static_cast<float>(row[4 * x + c]) / 255.0f;
        }
        out[x] = {channel[0], channel[1], channel[2], channel[3]};
    }
}

void read_png_header_step(png_structp png, void* context) {
    auto& job = *static_cast<PngReadJob*>(context);
    // open_image has already consumed the 8 signature bytes; without this call libpng would look
    // for them where the header chunk starts.
    png_set_sig_bytes(png, 8);
    // Our own size check follows with a clearer text than libpng's.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Reads every chunk ahead of the pixel data, so a tRNS chunk is known before the transforms
    // are chosen.
    png_read_info(png, job.info);
    const int color_type = png_get_color_type(png, job.info);
    const bool transparency = png_get_valid(png, job.info, PNG_INFO_tRNS) != 0;
    // The transforms from here on turn every colour type into RGBA. For example, 2-bit grey
    // without tRNS is widened to 8 bits (3 becomes 255), copied to three channels and given an
    // opaque alpha.
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (color_type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, job.info) < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (transparency) png_set_tRNS_to_alpha(png);
    // The test uses the file's own colour type. A palette type has the colour bit set, so it skips
    // this step, having been turned into RGB above.
    if (!(color_type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    if (!(color_type & PNG_COLOR_MASK_ALPHA) && !transparency) {
        // 0xffff is opaque at 8 bits as well as at 16. The filler is left out when tRNS already
        // supplies a fourth channel.
        png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
    }
    // Returns the number of passes: 7 for an interlaced image, 1 otherwise. It has to be called
    // before png_read_update_info.
    job.interlaced = png_set_interlace_handling(png) > 1;
    // Applies the chosen transforms to the info struct, so the getters below describe the rows as
    // they will be delivered and not as the file stores them.
    png_read_update_info(png, job.info);
    job.width = png_get_image_width(png, job.info);
    job.height = png_get_image_height(png, job.info);
    job.bits = png_get_bit_depth(png, job.info);
    job.channels = png_get_channels(png, job.info);
    job.row_bytes = png_get_rowbytes(png, job.info);
}

// Rows of a plain image arrive complete and in order, so each is converted at once and one row
// buffer is enough. An interlaced image fills its rows over several passes, so they are all kept,
// and read_png converts them after the step.
void read_png_pixels_step(png_structp png, void* context) {
    auto& job = *static_cast<PngReadJob*>(context);
    if (job.interlaced) {
        png_read_image(png, job.rows);
    } else {
        for (png_uint_32 y = 0; y < job.height; ++y) {
            png_read_row(png, job.row, nullptr);
            convert_png_row(job.row, job.width, job.bits,
                            job.pixels + static_cast<std::size_t>(y) * job.width);
        }
    }
    // Reads on to the end chunk, so a file cut off after its last pixel row is still reported as
    // truncated.
    png_read_end(png, nullptr);
}

// Goes from the most specific cause to the least: a system error or an early end also leaves a
// libpng message, but a vaguer one.
[[noreturn]] void fail_png_read(const std::string& path, const PngIo& io) {
    if (io.system_error != 0)
        fail(path, std::string("cannot read: ") + std::strerror(io.system_error));
    if (io.truncated) fail(path, "truncated PNG (the file ends before the image does)");
    fail(path, std::string("broken PNG (libpng: ") + one_line(io.message) + ")");
}

// Expects `file` to stand just after the 8 signature bytes and leaves closing it to the caller.
// The header step finds the size and layout, the buffers are then allocated out here where
// exceptions are allowed, and the pixel step fills them. Splitting the work this way keeps vectors
// and the image out of the functions a jump may leave.
LoadedImage read_png(const std::string& path, std::FILE* file) {
    PngIo io;
    io.file = file;
    PngReadHandles handles;
    handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, on_png_error, on_png_warning);
    if (handles.png != nullptr) handles.info = png_create_info_struct(handles.png);
    // Covers both failures, as info also stays null when the read struct could not be made.
    if (handles.info == nullptr) fail(path, "cannot read: libpng could not start");
    png_set_read_fn(handles.png, &io, on_png_read);

    PngReadJob job;
    job.info = handles.info;
    if (!run_png_step(handles.png, read_png_header_step, &job)) fail_png_read(path, io);
    check_size(path, job.width, job.height);
    // convert_png_row indexes by this layout without further checks. A 16-bit row 100 pixels wide
    // must have exactly 100 * 4 * 2 = 800 bytes.
    if (job.channels != 4 || (job.bits != 8 && job.bits != 16) ||
        job.row_bytes != static_cast<std::size_t>(job.width) * 4 * (job.bits / 8)) {
        fail(path, "unsupported PNG layout");
    }

    LoadedImage loaded{make_image(path, job.width, job.height, {}), FileFormat::Png, job.bits};
    std::vector<png_byte> buffer;
    std::vector<png_bytep> rows;
    try {
        // Interlaced images need the whole decoded picture in memory: 4000x2000 at 16 bits takes
        // 64,000,000 bytes, against 32,000 for the single row of a plain image.
        buffer.resize(job.row_bytes * (job.interlaced ? job.height : 1));
        if (job.interlaced) {
            rows.resize(job.height);
            // These pointers stay valid only because the buffer is not resized after this.
            for (png_uint_32 y = 0; y < job.height; ++y) rows[y] = &buffer[job.row_bytes * y];
        }
    } catch (const std::bad_alloc&) {
        fail(path, "not enough memory to decode the PNG");
    }
    // Empty for a plain image, where the pixel step uses only `row`.
    job.rows = rows.data();
    job.row = buffer.data();
    job.pixels = loaded.image.pixels.data();
    if (!run_png_step(handles.png, read_png_pixels_step, &job)) fail_png_read(path, io);
    if (job.interlaced) {
        for (png_uint_32 y = 0; y < job.height; ++y) {
            convert_png_row(rows[y], job.width, job.bits,
                            job.pixels + static_cast<std::size_t>(y) * job.width);
        }
    }
    return loaded;
}

// Everything the write step needs, borrowed from write_png. The row buffer is allocated there
// because the step may be left by a jump, which would skip a vector's destructor.
struct PngWriteJob {
    png_infop info = nullptr;
    const sim::Image* image = nullptr;
    int bits = 8;
    png_bytep row = nullptr;
};

// Converts and writes one row at a time, reusing the same buffer, so encoding needs no second copy
// of the picture. The buffer must hold width * 4 * (bits / 8) bytes.
void write_png_step(png_structp png, void* context) {
    auto& job = *static_cast<PngWriteJob*>(context);
    const sim::Image& image = *job.image;
    png_set_IHDR(png, job.info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), job.bits, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Frames are written by the hundred: a light zlib level with the one
    // filter that suits photographic rows takes well under half the default's
    // time for files a few percent larger.
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_write_info(png, job.info);
    for (int y = 0; y < image.height; ++y) {
        const sim::Rgba* pixel = &image.pixels[static_cast<std::size_t>(y) * image.width];
        png_bytep out = job.row;
        for (int x = 0; x < image.width; ++x, ++pixel) {
            for (const float value : {pixel->r, pixel->g, pixel->b, pixel->a}) {
                if (job.bits == 16) {
                    // PNG wants the high byte first: 0.5 becomes 32768, written as 0x80 0x00.
                    const unsigned v = quantise(value, 65535.0);
                    *out++ = static_cast<png_byte>(v >> 8);
                    *out++ = static_cast<png_byte>(v & 0xff);
                } else {
                    *out++ = static_cast<png_byte>(quantise(value, 255.0));
                }
            }
        }
        png_write_row(png, job.row);
    }
    png_write_end(png, nullptr);
}

// ---- OpenEXR --------------------------------------------------------------

// OpenEXR refuses oversized data windows while it reads the header, before
// it sizes its tables by them.
void limit_openexr_sizes() {
    // The limits are static settings of the library, shared by the whole process, so they are set
    // once even when several threads read images. Both OpenEXR readers call this before opening a
    // file.
    static std::once_flag once;
    std::call_once(once, [] {
        Imf::Header::setMaxImageSize(kMaxImageSide, kMaxImageSide);
        Imf::Header::setMaxTileSize(kMaxImageSide, kMaxImageSide);
    });
}

// Lets OpenEXR write into an AtomicFile's stream, and keeps the system's
// error: OpenEXR writes the line offsets while the OutputFile is destroyed
// and swallows a failure there.
class StdioOStream : public Imf::OStream {
public:
    // The stream is borrowed and must outlive this object. The path only serves as the name
    // OpenEXR puts in its messages.
    StdioOStream(std::FILE* file, const std::string& path)
        : Imf::OStream(path.c_str()), file_(file) {}

    void write(const char c[], int n) override {
        const auto size = static_cast<std::size_t>(n);
        // errno is taken right after the failed call, before anything else can change it, with EIO
        // standing in when it was not set.
        if (std::fwrite(c, 1, size, file_) != size) failed(errno != 0 ? errno : EIO);
    }
    uint64_t tellp() override {
        const off_t at = ::ftello(file_);
        if (at < 0) failed(errno);
        return static_cast<uint64_t>(at);
    }
    void seekp(uint64_t position) override {
        if (::fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) failed(errno);
    }
    int error() const { return error_; }

private:
    // Keeps the first error, since later ones may only follow from it. It is stored before the
    // throw, so it survives even when OpenEXR swallows the exception.
    [[noreturn]] void failed(int error_number) {
        if (error_ == 0) error_ = error_number;
        throw IEX_NAMESPACE::IoExc(std::strerror(error_number));
    }

    std::FILE* file_;
    int error_ = 0;
};

// Refuses a header the library would over-allocate for, before it sees it.
void check_exr_header(const std::string& path) {
    const std::string problem = exr_header_problem(path);
    if (!problem.empty()) fail(path, "damaged OpenEXR image (" + problem + ")");
}

// The size limits and the header check have to run before InputFile is constructed, because the
// constructor already parses the header. After that the channels are checked, and the pixels are
// decoded straight into the image through slices, with no buffer of our own in between.
LoadedImage read_exr(const std::string& path) {
    limit_openexr_sizes();
    check_exr_header(path);
    try {
        Imf::InputFile file(path.c_str());
        const Imf::Header& header = file.header();
        // The type attribute is optional, and asking for a missing one throws, so hasType is
        // tested first.
        if (header.hasType() && Imf::isDeepData(header.type())) {
            fail(path, "deep OpenEXR images are not supported");
        }
        const IMATH_NAMESPACE::Box2i window = header.dataWindow();
        // Window bounds are inclusive and may be negative: -10 to 89 is 100 pixels wide. Widening
        // to 64 bits first keeps the subtraction from overflowing on extreme bounds.
        const int64_t width = int64_t{window.max.x} - window.min.x + 1;
        const int64_t height = int64_t{window.max.y} - window.min.y + 1;
        check_size(path, width, height);

        const Imf::ChannelList& channels = header.channels();
        // One colour channel is enough; the others are filled with 0 through their slices. Y
        // counts only when there is none of the three.
        const bool colour = channels.findChannel("R") != nullptr ||
                            channels.findChannel("G") != nullptr ||
                            channels.findChannel("B") != nullptr;
        const bool grey = !colour && channels.findChannel("Y") != nullptr;
        if (!colour && !grey) fail(path, "OpenEXR image without an R, G, B or Y channel");
        // RY and BY hold the colour of such an image, so reading Y alone would silently turn it
        // grey.
        if (grey &&
            (channels.findChannel("RY") != nullptr || channels.findChannel("BY") != nullptr)) {
            fail(path, "luminance-chroma OpenEXR images are not supported");
        }
        // Only channels that will be read count, so Y is passed over in a colour image. One
        // channel that is not half is enough for 32: half R, G and B with a float A report 32.
        int bits = 16;
        for (const char* name : {"R", "G", "B", "A", "Y"}) {
            const Imf::Channel* channel = channels.findChannel(name);
            if (channel == nullptr || (colour && name[0] == 'Y')) continue;
            // The slices below use a sampling of 1 in both directions, which a subsampled channel
            // would not match.
            if (channel->xSampling != 1 || channel->ySampling != 1) {
                fail(path, std::string("channel ") + name + " is subsampled; not supported");
            }
            if (channel->type != Imf::HALF) bits = 32;
        }

        LoadedImage loaded{make_image(path, width, height, {0, 0, 0, 1}), FileFormat::Exr, bits};
        sim::Rgba* base = loaded.image.pixels.data();
        const std::size_t row_stride = sizeof(sim::Rgba) * static_cast<std::size_t>(width);
        // Make takes the address for the window's top-left pixel and allows for the window's
        // origin itself, so a window starting at (-10, 5) still lands at index 0. Asking for FLOAT
        // has the library convert half and integer channels, and `fill` is used where the file
        // lacks the channel.
        auto slice = [&](float* first, double fill) {
            return Imf::Slice::Make(Imf::FLOAT, first, window, sizeof(sim::Rgba), row_stride, 1, 1,
                                    fill);
        };
        Imf::FrameBuffer buffer;
        if (grey) {
            buffer.insert("Y", slice(&base->r, 0.0));
        } else {
            buffer.insert("R", slice(&base->r, 0.0));
            buffer.insert("G", slice(&base->g, 0.0));
            buffer.insert("B", slice(&base->b, 0.0));
        }
        buffer.insert("A", slice(&base->a, 1.0));
        file.setFrameBuffer(buffer);
        // Rows are given in the file's own coordinates, both ends included, not counted from 0.
        file.readPixels(window.min.y, window.max.y);
        if (grey) {
            // Only r was decoded, so it is copied to the other two colour channels; alpha keeps
            // its own value.
            for (sim::Rgba& pixel : loaded.image.pixels) pixel.g = pixel.b = pixel.r;
        }
        return loaded;
    } catch (const ToolError&) {
        // Refusals raised inside the try already name the file and pass through unchanged.
        throw;
    } catch (const std::bad_alloc&) {
        fail(path, "not enough memory to decode the OpenEXR image");
    } catch (const std::exception& error) {
        fail(path, "cannot read OpenEXR image (" + one_line(error.what()) + ")");
    }
}

// Takes the same precautions as read_exr before opening the file, but stops after the header and
// decodes no pixels.
std::pair<int, int> read_exr_size(const std::string& path) {
    limit_openexr_sizes();
    check_exr_header(path);
    try {
        const Imf::InputFile file(path.c_str());
        const IMATH_NAMESPACE::Box2i window = file.header().dataWindow();
        const int64_t width = int64_t{window.max.x} - window.min.x + 1;
        const int64_t height = int64_t{window.max.y} - window.min.y + 1;
        check_size(path, width, height);
        return {static_cast<int>(width), static_cast<int>(height)};
    } catch (const ToolError&) {
        throw;
    } catch (const std::exception& error) {
        fail(path, "cannot read OpenEXR image (" + one_line(error.what()) + ")");
    }
}

// Opens `path` for reading and tells its format by its first bytes.
std::pair<std::unique_ptr<std::FILE, int (*)(std::FILE*)>, FileFormat> open_image(
    const std::string& path) {
#ifdef _WIN32
    // Windows refuses to open a folder with "access denied": say what it is.
    std::error_code kind_error;
    if (std::filesystem::is_directory(os::native_path(path), kind_error)) {
        fail(path, std::string("cannot open: ") + std::strerror(EISDIR));
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        ::_wfopen(os::native_path(path).c_str(), L"rb"), std::fclose);
#else
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         std::fclose);
#endif
    if (!file) fail(path, std::string("cannot open: ") + std::strerror(errno));
    struct stat status {};
    // On Unix, fopen can succeed on a folder when only reading, so the open stream itself is
    // checked. If fstat fails, the read below is left to report the trouble.
    if (::fstat(::fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
        fail(path, std::string("cannot open: ") + std::strerror(EISDIR));
    }
    unsigned char signature[8] = {};
    // Leaves the stream just after the signature. Both PNG paths depend on that position: read_png
    // tells libpng to skip the signature, and read_image_size reads the header chunk from there.
    const std::size_t got = std::fread(signature, 1, sizeof signature, file.get());
    // Has to come before the empty-file test, or a failed read that returned nothing would be
    // called an empty file.
    if (std::ferror(file.get())) fail(path, std::string("cannot read: ") + std::strerror(errno));
    if (got == 0) fail(path, "empty file, not a PNG or OpenEXR image");
    static constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static constexpr unsigned char kExrMagic[4] = {0x76, 0x2f, 0x31, 0x01};
    // A PNG must match all 8 bytes, while OpenEXR is known by its first 4, so the two need
    // different minimum lengths.
    if (got == 8 && std::memcmp(signature, kPngSignature, 8) == 0)
        return {std::move(file), FileFormat::Png};
    if (got >= 4 && std::memcmp(signature, kExrMagic, 4) == 0)
        return {std::move(file), FileFormat::Exr};
    fail(path, "not a PNG or OpenEXR image");
}

}  // namespace

std::pair<int, int> read_image_size(const std::string& path) {
    auto [file, format] = open_image(path);
    if (format == FileFormat::Exr) {
        // OpenEXR opens the file itself by path, so this handle is closed first.
        file.reset();
        return read_exr_size(path);
    }
    // The PNG header chunk comes first: length, "IHDR", width, height.
    unsigned char header[16] = {};
    // The stream stands at byte 8, so these 16 bytes are the chunk length (0 to 3), its type (4 to
    // 7), the width (8 to 11) and the height (12 to 15).
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header ||
        std::memcmp(header + 4, "IHDR", 4) != 0) {
        fail(path, "broken PNG (no header chunk)");
    }
    const auto big_endian = [](const unsigned char* b) {
        // The shifts are done in 64 bits so that a set top bit gives a large number, which
        // check_size refuses, and not a negative one. Bytes 00 00 07 80 give 1920.
        return (int64_t{b[0]} << 24) | (int64_t{b[1]} << 16) | (int64_t{b[2]} << 8) | b[3];
    };
    const int64_t width = big_endian(header + 8), height = big_endian(header + 12);
    check_size(path, width, height);
    return {static_cast<int>(width), static_cast<int>(height)};
}

LoadedImage read_image(const std::string& path) {
    auto [file, format] = open_image(path);
    // The PNG decoder continues on the stream already open; the OpenEXR one starts again from the
    // path.
    if (format == FileFormat::Png) return read_png(path, file.get());
    file.reset();
    return read_exr(path);
}

FileFormat format_for_path(const std::string& path) {
    // The folder is cut off first, so a dot in it is not taken for an extension: "shots.png/frame"
    // has none and is refused. Of several dots in the name the last counts.
    const std::size_t slash = last_path_separator(path);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    // Lowers ASCII letters only, so the result does not depend on the locale.
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension == "png") return FileFormat::Png;
    if (extension == "exr") return FileFormat::Exr;
    fail(path, "output must end in .png or .exr");
}

// The depth, the image and the row buffer are settled before the AtomicFile is created, so a
// refused call never starts on the output. The encoding then runs as a single libpng step, and the
// file is committed only if that step reached its end.
void write_png(const std::string& path, const sim::Image& image, int bits) {
    if (bits != 8 && bits != 16) {
        fail(path, "a PNG holds 8 or 16 bits a channel, not " + std::to_string(bits));
    }
    check_writable(path, image);
    std::vector<png_byte> row;
    try {
        row.resize(static_cast<std::size_t>(image.width) * 4 * (bits / 8));
    } catch (const std::bad_alloc&) {
        fail(path, "not enough memory to encode the PNG");
    }

    AtomicFile file(path);
    PngIo io;
    io.file = file.stream();
    // Declared after `file` and `io`, so it is destroyed before them and libpng never outlives
    // what it points to.
    PngWriteHandles handles;
    handles.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, on_png_error, on_png_warning);
    if (handles.png != nullptr) handles.info = png_create_info_struct(handles.png);
    if (handles.info == nullptr) fail(path, "cannot write: libpng could not start");
    png_set_write_fn(handles.png, &io, on_png_write, on_png_flush);

    PngWriteJob job;
    job.info = handles.info;
    job.image = &image;
    job.bits = bits;
    job.row = row.data();
    if (!run_png_step(handles.png, write_png_step, &job)) {
        // The system's own error says more than libpng's "write error", so it is reported first.
        if (io.system_error != 0) file.fail(io.system_error);
        fail(path, std::string("cannot write PNG (libpng: ") + one_line(io.message) + ")");
    }
    file.commit();
}

// OpenEXR writes through a StdioOStream onto the AtomicFile's stream, so errors can show up in two
// ways: as an exception, or only in the stream's stored error. Both are checked before the commit.
void write_exr(const std::string& path, const sim::Image& image) {
    check_writable(path, image);
    AtomicFile file(path);
    StdioOStream stream(file.stream(), path);
    try {
        Imf::Header header(image.width, image.height);
        header.compression() = Imf::ZIP_COMPRESSION;
        for (const char* name : {"R", "G", "B", "A"}) {
            header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        }
        // OpenEXR only reads through the slices, but takes them as char*.
        auto* base = const_cast<sim::Rgba*>(image.pixels.data());
        const std::size_t row_stride = sizeof(sim::Rgba) * static_cast<std::size_t>(image.width);
        auto slice = [&](float* first) {
            // The header's data window starts at (0, 0), so the first pixel's address can serve as
            // the slice base without an offset.
            return Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(first), sizeof(sim::Rgba),
                              row_stride);
        };
        Imf::FrameBuffer buffer;
        buffer.insert("R", slice(&base->r));
        buffer.insert("G", slice(&base->g));
        buffer.insert("B", slice(&base->b));
        buffer.insert("A", slice(&base->a));
        // Lives inside the try block so that it is destroyed, and its last writes are made, before
        // the check below looks at the stream's error.
        Imf::OutputFile output(stream, header);
        output.setFrameBuffer(buffer);
        output.writePixels(image.height);
    } catch (const std::bad_alloc&) {
        fail(path, "not enough memory to encode the OpenEXR image");
    } catch (const std::exception& error) {
        if (stream.error() != 0) file.fail(stream.error());
        fail(path, "cannot write OpenEXR image (" + one_line(error.what()) + ")");
    }
    // Reached even when the OutputFile's destructor failed to write the line offsets, as that
    // raises nothing here. Without this check a file lacking them would be committed.
    if (stream.error() != 0) file.fail(stream.error());
    file.commit();
}

void write_image(const std::string& path, const sim::Image& image, int png_bits) {
    // An unknown extension throws here, before either writer is called.
    switch (format_for_path(path)) {
        case FileFormat::Png:
            write_png(path, image, png_bits);
            return;
        case FileFormat::Exr:
            write_exr(path, image);
            return;
    }
}

}  // namespace korvane::render
