/*
 * Compresses a file into a ".gz.part" beside it, renames that to ".gz" and then removes the
 * original. GzipFileInPlace sets the order of steps; Deflate streams the bytes between the two
 * descriptors, and WriteAll and SyncFolderOf do the writing and the folder syncs. A failure before
 * the rename removes the partial file and leaves the original alone.
 */
#include "session/GzipFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <vector>

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// deflate with a gzip header and trailer instead of zlib's own.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

bool WriteAll(int fd, const unsigned char* data, std::size_t size)
{
    // write may take fewer bytes than asked, so the rest is offered again; a size of 0 succeeds
    // without a call.
    while (size > 0) {
        const ssize_t count = ::write(fd, data, size);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// Syncs the folder of `path`, so that a rename or a removal in it is on the medium.
void SyncFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // Keeps the slash, so "logs/a.gz" gives "logs/" and "/a.gz" gives "/", not an empty name.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Compresses everything `source` holds into `target`; false on any failure or stop.
bool Deflate(int source, int target, const std::atomic<bool>& stop)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    std::vector<unsigned char> in(kChunk);
    std::vector<unsigned char> out(kChunk);
    bool ok = true;
    int flush = Z_NO_FLUSH;
    while (ok && flush != Z_FINISH) {
        if (stop.load()) {
            ok = false;
            break;
        }
        const ssize_t count = ::read(source, in.data(), in.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            ok = false;
            break;
        }
        // A read of 0 bytes is the end of the file: deflate is then called with no input to flush
        // what it holds and write the trailer.
        flush = count == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = in.data();
        stream.avail_in = static_cast<uInt>(count);
        // A full output buffer may mean deflate holds more, so it is called again until room is
        // left: 10 bytes produced leave avail_out at 65526 and end the loop.
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            const int result = deflate(&stream, flush);
            // Z_BUF_ERROR is let through: it only means that a repeated call had nothing left to
            // do.
            if (result == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            ok = WriteAll(target, out.data(), out.size() - stream.avail_out);
        } while (ok && stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return ok;
}

}  // namespace

bool GzipFileInPlace(const std::string& path, const std::atomic<bool>& stop)
{
    const std::string compressed = path + ".gz";
    const std::string partial = compressed + ".part";
    const int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return false;
    struct stat info {};
    if (::fstat(source, &info) != 0) {
        ::close(source);
        return false;
    }
    const int target =
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777);
    if (target < 0) {
        ::close(source);
        return false;
    }
    const bool written = Deflate(source, target, stop) && ::fsync(target) == 0;
    ::close(source);
    // Closed on its own line so that the descriptor is released even when writing failed.
    const bool closed = ::close(target) == 0;
    if (!written || !closed || ::rename(partial.c_str(), compressed.c_str()) != 0) {
        ::unlink(partial.c_str());
        return false;
    }
    // The new name must be on the medium before the original is removed, or a power cut could
    // leave neither.
    SyncFolderOf(compressed);
    ::unlink(path.c_str());
    SyncFolderOf(path);
    return true;
}
