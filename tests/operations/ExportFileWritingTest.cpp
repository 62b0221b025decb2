// Exported files are written in one piece: a failure leaves no partial file behind and an
// existing file as it was.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <csignal>

#include "operations/ExportFileWriting.h"

namespace {

using Writer = std::function<FileWriteResult(const QString& path)>;

// Every writer with content larger than 4 KiB: small files (written from a buffer when the
// file is closed) and large ones (written at once).
std::vector<std::pair<const char*, Writer>> Writers()
{
    // Each content must pass 4096 bytes, because the cut-short test caps files there; 5000 bytes
    // goes over by 904.
    return {
        {"small",
         [](const QString& path) { return WriteFileInOnePiece(path, QByteArray(5000, 'x')); }},
        {"large",
         [](const QString& path) { return WriteFileInOnePiece(path, QByteArray(65536, 'x')); }},
        {"png",
         [](const QString& path) {
             // Noise hardly compresses, whereas a plain 400 x 400 image could shrink below the
             // 4096-byte cap as a PNG. The unsigned arithmetic wraps around by definition and
             // gives the same pixels on each run.
             QImage noise(400, 400, QImage::Format_RGB32);
             for (int y = 0; y < noise.height(); ++y)
                 for (int x = 0; x < noise.width(); ++x)
                     noise.setPixel(x, y,
                                    static_cast<QRgb>((x * 7919u + y * 104729u) * 2654435761u));
             return WritePngFile(path, noise);
         }},
        {"svg",
         [](const QString& path) {
             return WriteSvgFile(path, QSize(510, 235), 96, QStringLiteral("Trace"),
                                 [](QPainter& dc) {
                                     // The number of lines makes the SVG text long enough for the
                                     // cap. Both ends stay inside the 510 x 235 picture: i = 236
                                     // draws from (0, 1) to (509, 5).
                                     for (int i = 0; i < 2000; ++i)
                                         dc.drawLine(0, i % 235, 509, i % 7);
                                 });
         }},
    };
}

// Files may grow no larger than `bytes` while it lives, as if the disk filled up there.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Ignored before the limit is set: by default SIGXFSZ ends the process, while ignored it
        // lets the write fail with an error that the writer can report.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        // Lowers the soft limit alone. An unprivileged process could not raise the hard limit
        // again afterwards.
        const rlimit limit{bytes, m_previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the handler, so the cap is never in force with the default
        // signal action.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    // A copy would put back the process-wide limit and handler at its own end, possibly while the
    // original still needs them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

// A file that cannot be opened reads as empty; the tests compare with non-empty text or a minimum
// size, so it fails them too.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(ExportFileWriting, WritesEachFormInPlace)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& [name, write] : Writers()) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        const FileWriteResult result = write(path);
        EXPECT_TRUE(result.succeeded) << name << ": " << result.reason.toStdString();
        EXPECT_GT(Contents(path).size(), 4096) << name;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
}

TEST(ExportFileWriting, AWriteCutShortLeavesTheOldFileAndNoPart)
{
    for (const auto& [name, write] : Writers()) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("trace"));
        {
            // The inner block closes the file, so its text is on disk before the writer runs.
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the previous export\n");
        }
        FileWriteResult result;
        {
            // The cap covers the write alone; the checks and their output run without it.
            const FileSizeLimit full(4096);
            result = write(path);
        }
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.reason, "File too large");  // what the system tells
        EXPECT_EQ(Contents(path), "the previous export\n");
        // Hidden files are listed too, so a leftover temporary file with a dot name would show.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("trace")});
    }
}

TEST(ExportFileWriting, AFolderThatIsNotThereIsTold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& [name, write] : Writers()) {
        const FileWriteResult result = write(dir.filePath(QStringLiteral("gone/trace")));
        EXPECT_FALSE(result.succeeded) << name;
        EXPECT_FALSE(result.reason.isEmpty()) << name;
    }
    // The failed writers must not have created the "gone" folder either.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
