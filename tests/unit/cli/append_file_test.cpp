// The records file as several stations share it: a line is never written into another's,
// also after a write that a full disk cut short; only regular files are taken.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "../image/temp_dir.h"
#include "system/append_file.h"
#include "file_size_limit.h"
#include "text/utf8.h"

namespace {

std::wstring Wide(const std::filesystem::path& path) {
    std::wstring wide;
    EXPECT_TRUE(DecodeUtf8(path.u8string(), &wide));
    return wide;
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void AppendRaw(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start) + "<unfinished>");
    return lines;
}

class AppendFileTest : public ::testing::Test {
  protected:
    std::filesystem::path Log() const { return dir.Path() / "records.jsonl"; }

    TempDir dir;
    std::string error;
};

// Station B opened the file while it was whole; station A then left half a line (its disk
// was full, or the file was edited). B's next record still starts on a line of its own.
TEST_F(AppendFileTest, ALineLeftUnfinishedByAnotherWriterIsEndedFirst) {
    AppendFile a, b;
    ASSERT_TRUE(a.Open(Wide(Log()), &error)) << error;
    ASSERT_TRUE(b.Open(Wide(Log()), &error)) << error;
    ASSERT_TRUE(a.AppendLine("{\"a\":1}", &error)) << error;
    AppendRaw(Log(), "{\"a\":2,\"torn");
    ASSERT_TRUE(b.AppendLine("{\"b\":1}", &error)) << error;
    ASSERT_TRUE(a.AppendLine("{\"a\":3}", &error)) << error;
    const std::vector<std::string> expected = {"{\"a\":1}", "{\"a\":2,\"torn", "{\"b\":1}",
                                               "{\"a\":3}"};
    EXPECT_EQ(LinesOf(ReadText(Log())), expected);
}

#ifndef _WIN32
// The disk fills in the middle of A's record: A is told, the fragment stays (nothing is ever
// taken out of the file), and once there is space again the records of A and of another
// station each start on a line of their own.
TEST_F(AppendFileTest, AWriteCutShortByAFullDiskIsFailedAndTheNextRecordStartsAfresh) {
    AppendFile a, b;
    ASSERT_TRUE(a.Open(Wide(Log()), &error)) << error;
    ASSERT_TRUE(b.Open(Wide(Log()), &error)) << error;
    ASSERT_TRUE(a.AppendLine("{\"a\":1}", &error)) << error;
    {
        FileSizeLimit full(20);
        EXPECT_FALSE(a.AppendLine("{\"a\":2,\"long\":\"xxxxxxxxxxxxxxxxxxxx\"}", &error));
        EXPECT_NE(error.find("only part of the record"), std::string::npos) << error;
        error.clear();
        EXPECT_FALSE(b.AppendLine("{\"b\":1}", &error)) << "the disk is still full";
        EXPECT_FALSE(error.empty());
    }
    ASSERT_TRUE(b.AppendLine("{\"b\":2}", &error)) << error;
    ASSERT_TRUE(a.AppendLine("{\"a\":3}", &error)) << error;
    const std::vector<std::string> expected = {"{\"a\":1}", "{\"a\":2,\"long", "{\"b\":2}",
                                               "{\"a\":3}"};
    EXPECT_EQ(LinesOf(ReadText(Log())), expected);
}

// Another program holds the file's lock: the append waits for it instead of writing beside it.
TEST_F(AppendFileTest, AnAppendWaitsForTheLockAnotherWriterHolds) {
    AppendFile file;
    ASSERT_TRUE(file.Open(Wide(Log()), &error)) << error;
    const int other = ::open(Log().c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::thread writer([&] { EXPECT_TRUE(file.AppendLine("{\"mine\":1}", &error)) << error; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ReadText(Log()), "") << "written while another held the lock";
    ASSERT_EQ(::write(other, "{\"other\":", 9), 9);  // the other writer's line, cut short
    ::flock(other, LOCK_UN);
    writer.join();
    ::close(other);
    EXPECT_EQ(ReadText(Log()), "{\"other\":\n{\"mine\":1}\n");
}

TEST_F(AppendFileTest, OnlyARegularFileIsTaken) {
    const std::filesystem::path fifo = dir.Path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Path() / "folder");
    for (const std::filesystem::path& path :
         {fifo, dir.Path() / "folder", std::filesystem::path("/dev/null")}) {
        AppendFile file;
        EXPECT_FALSE(file.Open(Wide(path), &error)) << path;  // a FIFO does not block
        EXPECT_FALSE(error.empty()) << path;
    }
}
#else
TEST_F(AppendFileTest, OnlyARegularFileIsTaken) {
    std::filesystem::create_directory(dir.Path() / "folder");
    for (const std::wstring& path : {Wide(dir.Path() / "folder"), std::wstring(L"NUL")}) {
        AppendFile file;
        EXPECT_FALSE(file.Open(path, &error));
    }
}
#endif

}  // namespace
