// The station file as an engineer writes it and the station window reads and saves it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "system/fs_path.h"
#include "system/memory_file_system.h"
#include "station/station_file.h"
#include "system/tls_files.h"
#include "text/utf8.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Holds the station file's text format to its rules: what ParseStationFile accepts, what it
// answers to bad lines and what StationFileText writes. Good text mostly goes through Parsed,
// while tests of bad text call ParseStationFile themselves to look at the error list. The path
// tests then check that names resolve against the station file's folder, and that
// RebaseStationPaths rewrites them when the file moves. The last tests go through ReadStationFile,
// first with files in memory, then with one on disk.
const std::string kSha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Keys stand here in the order, spelling and spacing that StationFileText writes, because
// WritesBackWhatItRead compares this text byte for byte. Moving a line or changing a blank breaks
// that test even where the parser would not mind.
const std::string kWhole =
    "# Line 3, station 2\n"
    "\n"
    "image = images/sample.rom\n"
    "sha256 = " +
    kSha +
    "\n"
    "device = 0a12:0001\n"
    "mode = burn\n"
    "records = records.jsonl\n"
    "socket = A1 1-2.1\n"
    "socket = A2 1-2.2\n";

// For text that must parse. A failure is reported with EXPECT, so the file is still returned and
// the caller's own checks run on whatever was read.
StationFile Parsed(const std::string& text) {
    StationFile file;
    std::vector<std::string> errors;
    EXPECT_TRUE(ParseStationFile(text, &file, &errors)) << testing::PrintToString(errors);
    return file;
}

TEST(StationFile, ReadsEveryKey) {
    const StationFile file = Parsed(kWhole);
    EXPECT_EQ(file.image, L"images/sample.rom");
    EXPECT_EQ(file.sha256, kSha);
    // ASSERT, not EXPECT: the next lines dereference the optional, which must not happen when it
    // is empty.
    ASSERT_TRUE(file.device.has_value());
    EXPECT_EQ(file.device->vendorId, 0x0a12);
    EXPECT_EQ(file.device->productId, 0x0001);
    EXPECT_EQ(file.mode, StationMode::kBurn);
    EXPECT_EQ(file.records, L"records.jsonl");
    EXPECT_THAT(file.sockets,
                ElementsAre(StationSocket{"A1", "1-2.1"}, StationSocket{"A2", "1-2.2"}));
}

TEST(StationFile, LeavesOutWhatIsNotGivenAndBurnsAndVerifiesByDefault) {
    // The image line alone makes a valid file. An absent mode becomes kBurnVerify, while the other
    // keys stay empty rather than getting a default.
    const StationFile file = Parsed("image = a.rom\n");
    EXPECT_EQ(file.mode, StationMode::kBurnVerify);
    EXPECT_TRUE(file.sha256.empty());
    EXPECT_FALSE(file.device.has_value());
    EXPECT_TRUE(file.records.empty());
    EXPECT_TRUE(file.sockets.empty());
}

// What a hand-edited file may look like and still mean the same.
TEST(StationFile, AcceptsTheWaysPeopleWriteIt) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"BOM and CRLF", "\xEF\xBB\xBFimage = a.rom\r\nmode = verify\r\n"},
        {"blanks around everything", "  image=a.rom  \n\tmode\t=\tverify\n"},
        {"upper-case keys and values", "IMAGE = a.rom\nMode = VERIFY\n"},
        {"comments between keys, no last line end", "# x\nimage = a.rom\n  # y\nmode = verify"},
        // A stray carriage return is no part of a name (it would not survive a save).
        {"a carriage return before a blank", "image = a.rom\r \nmode = verify\r\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each text has to give the same two values. The mode is verify, not the default, so a
        // mode line that was passed over shows up as kBurnVerify.
        const StationFile file = Parsed(c.text);
        EXPECT_EQ(file.image, L"a.rom");
        EXPECT_EQ(file.mode, StationMode::kVerify);
    }
}

TEST(StationFile, NamesTheLineAndTheProblemOfEachError) {
    // Each text holds one mistake, placed just past a rule where there is a limit: 10001 has five
    // hex digits, ABCDEFGHIJKLM has 13 characters against 12, and the second sha256 has the right
    // length but ends in g. Socket names are compared without regard to case, so a1 clashes with
    // A1. In the UTF-8 case \xC3 needs a continuation byte, and \x28 is none. A missing image
    // belongs to no line, so its message has no line number.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"image = a.rom\nimgae = b.rom\n", "line 2: unknown key 'imgae'; the keys are image"},
        {"image = a.rom\nimage = b.rom\n", "line 2: 'image' is given twice (first on line 1)"},
        {"image = a.rom\nsha256 = 1234\n", "line 2: sha256 must be 64 hex digits, not '1234'"},
        {"image = a.rom\nsha256 = "
         "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a0g\n",
         "line 2: sha256 must be 64 hex digits"},
        {"image = a.rom\ndevice = 0a12-0001\n", "line 2: device must be VID:PID in hex"},
        {"image = a.rom\ndevice = 0a12:10001\n", "line 2: device must be VID:PID in hex"},
        {"image = a.rom\nmode = flash\n", "line 2: mode must be burn-verify, burn or verify"},
        {"image = a.rom\nsocket = A1\n", "line 2: socket needs a name and a USB port"},
        {"image = a.rom\nsocket = A1 usb3\n", "line 2: socket A1: 'usb3' is no USB port"},
        {"image = a.rom\nsocket = A1 1-0\n", "line 2: socket A1: '1-0' is no USB port"},
        {"image = a.rom\nsocket = ABCDEFGHIJKLM 1-1\n", "is longer than 12 characters"},
        {"image = a.rom\nsocket = A1 1-1\nsocket = a1 1-2\n",
         "line 3: socket name 'a1' is used twice (first on line 2)"},
        {"image = a.rom\nsocket = A1 1-1\nsocket = A2 1-1\n",
         "line 3: port 1-1 is used twice (first on line 2)"},
        {"image = a.rom\nrecords =\n", "line 2: records names no file"},
        {"image = a.rom\njust words\n", "line 2: not 'key = value': 'just words'"},
        {"image = \xC3\x28.rom\n", "line 1: image is not UTF-8 text"},
        {"mode = burn\n", "no image: the file needs a line 'image = FILE'"},
        {"", "no image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        StationFile file;
        std::vector<std::string> errors;
        EXPECT_FALSE(ParseStationFile(c.text, &file, &errors));
        // Exactly one error also means that a bad line does not bring on a second complaint, such
        // as a missing image. ASSERT stops here when the list is empty, before errors[0] is read.
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
        EXPECT_THAT(errors[0], HasSubstr(c.error));
    }
}

// A shift's tags: fixed ones the file gives, asked ones the operator enters at Start. The
// same rules as the command line's tags; a tag's key keeps its case.
TEST(StationFile, ReadsTagsAndTheTagsAskedAtStart) {
    // Only the first '=' after a tag's key separates: "Line = L3 = east" gives the key Line and
    // the value "L3 = east". TAG and ASK are matched in either case, yet Line keeps its capital.
    // Tags and asks come back in file order.
    const StationFile file = Parsed(
        "image = a.rom\nTAG Line = L3 = east\ntag cell.2 = x\nask = operator\nASK = lot\n"
        "simulated = devices\n");
    EXPECT_THAT(file.tags, ElementsAre(std::pair<std::string, std::string>("Line", "L3 = east"),
                                       std::pair<std::string, std::string>("cell.2", "x")));
    EXPECT_THAT(file.asks, ElementsAre("operator", "lot"));
    EXPECT_EQ(file.simulated, L"devices");
}

// count lines "tag kN = VVV..." (or "ask = kN" when value is 0), one per line.
std::string TagLines(const std::string& form, int count, std::size_t value) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        const std::string key = "k" + std::to_string(i);
        // The line end goes before each line but the first, so the text ends without one and
        // callers can add their own next line or final line end.
        lines += (i ? "\n" : "") +
                 (value ? form + " " + key + " = " + std::string(value, 'v') : form + " " + key);
    }
    return lines;
}

TEST(StationFile, RefusesTagsTheRecordsCouldNotCarry) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"tag lot =", "line 2: tag 'lot' has no value"},
        {"tag lot =   ", "line 2: tag 'lot' has no value"},
        {"tag lot! = 1", "line 2: tag 'lot!' is no tag key"},
        {"tag -lot = 1", "is no tag key"},
        {"tag " + std::string(65, 'k') + " = 1", "is no tag key"},
        {"tag lot = " + std::string(1025, 'v'), "is longer than 1024 bytes"},
        {"tag lot = \xC3\x28", "tag 'lot' is not UTF-8 text"},
        {"tag lot = 1\ntag lot = 2", "line 3: tag 'lot' is given twice"},
        {"tag = 1", "line 2: tag needs a key"},
        {"ask = lot!", "line 2: ask names a tag key"},
        {"ask = lot\nask = lot", "line 3: tag 'lot' is asked twice"},
        {"tag lot = 1\nask = lot", "line 3: tag 'lot' is given and asked at Start"},
        {"ask = lot\ntag lot = 1", "line 3: tag 'lot' is asked at Start too"},
        {TagLines("tag", 33, 1), "line 34: 33 tags of"},
        {TagLines("tag", 17, 1000), "line 18: 17 tags of 17"},
        {TagLines("tag", 16, 1000) + "\nask = operator", "line 18: 17 tags of 17"},
        {TagLines("ask =", 16, 0), "line 17: 16 tags of 16"},
        {"simulated =", "line 2: simulated names no file"},
        {"simulated = a\nsimulated = b", "line 3: 'simulated' is given twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        StationFile file;
        std::vector<std::string> errors;
        EXPECT_FALSE(ParseStationFile("image = a.rom\n" + c.text + "\n", &file, &errors));
        ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
        EXPECT_THAT(errors[0], HasSubstr(c.error));
    }
    // The accepted side of the limits: a value of 1024 bytes, where 1025 was refused above, and 31
    // tags plus one ask, which makes 32 where 33 were too many. The key lot is given in the first
    // text and asked in the second, so the second parse must not see the first one's tag.
    StationFile file;
    std::vector<std::string> errors;
    ASSERT_TRUE(ParseStationFile("image = a.rom\ntag lot = " + std::string(1024, 'v') + "\n", &file,
                                 &errors));
    // As many as a record carries.
    ASSERT_TRUE(ParseStationFile("image = a.rom\n" + TagLines("tag", 31, 1) + "\nask = lot\n",
                                 &file, &errors))
        << testing::PrintToString(errors);
}

TEST(StationFile, RefusesUtf16TextAsAWhole) {
    // The length is passed because the constructor would otherwise stop at the first zero byte and
    // leave just "i". Ten characters of two bytes each make 20.
    const std::string utf16("i\0m\0a\0g\0e\0 \0=\0 \0a\0\n\0", 20);
    StationFile file;
    std::vector<std::string> errors;
    EXPECT_FALSE(ParseStationFile(utf16, &file, &errors));
    // One error for the whole text, not one for each line that cannot be understood.
    EXPECT_THAT(errors, ElementsAre(HasSubstr("UTF-16 or binary")));
}

TEST(StationFile, ReportsEveryBadLineNotJustTheFirst) {
    StationFile file;
    std::vector<std::string> errors;
    EXPECT_FALSE(ParseStationFile("colour = red\nimage = a.rom\nmode = fast\nsocket = A1 x\n",
                                  &file, &errors));
    EXPECT_THAT(errors,
                ElementsAre(HasSubstr("line 1:"), HasSubstr("line 3:"), HasSubstr("line 4:")));
    EXPECT_EQ(file.image, L"a.rom") << "what could be read is kept, for the settings dialog";
}

TEST(StationFile, NamesTheCollectorTheRecordsAreSentTo) {
    const std::string base = "image = a.rom\nrecords = records.jsonl\n";
    const std::string plain = "collector-plain = yes\n";
    const std::string tls =
        "collector-ca = tls/ca.pem\ncollector-cert = tls/a1.pem\ncollector-key = tls/a1.key\n";
    EXPECT_EQ(Parsed(base + "collector = [::1]:20514\n" + plain).collector, "[::1]:20514");
    // Both ways of reaching the collector must survive a save. The first 14 characters of base are
    // "image = a.rom" and its line end; the writer puts the mode line after them even though the
    // text gave none, so the expected text is cut open there.
    for (const std::string& how : {plain, tls}) {
        SCOPED_TRACE(how);
        EXPECT_EQ(StationFileText(Parsed(base + "collector = line-3:20514\n" + how)),
                  base.substr(0, 14) + "mode = burn-verify\n" + base.substr(14) +
                      "collector = line-3:20514\n" + how);
    }
    const StationFile withTls = Parsed(base + "collector = line-3:20515\n" + tls);
    EXPECT_FALSE(withTls.collectorPlain);
    EXPECT_EQ(withTls.collectorKey, L"tls/a1.key");
    const std::string pfx = "collector-ca = ca.pem\ncollector-cert = a1.pfx\n";
    // A PKCS#12 file can hold the private key along with the certificate. Where kTlsTakesPkcs12 is
    // set, the pfx case therefore needs no collector-key and has no error to expect; elsewhere the
    // same text must be refused for lack of a key.
    const std::string noKey = kTlsTakesPkcs12 ? "" : "needs 'collector-key = FILE'";
    const std::pair<std::string, std::string> cases[] = {
        {base + "collector = line-3\n" + plain, "line 3: collector: 'line-3' is no HOST:PORT"},
        {"image = a.rom\ncollector = line-3:20514\n" + plain, "needs a line 'records = FILE'"},
        {base + "collector = line-3:20514\n",
         "needs 'collector-ca = FILE', 'collector-cert = FILE', 'collector-key = "
         "FILE' (or 'collector-plain = yes'"},
        {base + "collector = line-3:20514\ncollector-ca = ca.pem\ncollector-key = k\n",
         "the file needs 'collector-cert = FILE' (or"},
        {base + "collector = line-3:20514\n" + pfx, noKey},
        {base + "collector = line-3:20514\n" + plain + tls, "not both"},
        {base + tls, "needs a line 'collector = HOST:PORT' too"},
        {base + "collector = c:1\n" + plain + "collector-ca =\n",
         "line 5: collector-ca names no file"},
        {base + "collector-plain = maybe\n", "must be yes or no"}};
    for (const auto& [text, said] : cases) {
        SCOPED_TRACE(text);
        StationFile file;
        std::vector<std::string> errors;
        // A case without expected words is one that must parse, which here depends on the build's
        // kTlsTakesPkcs12.
        if (said.empty()) {
            EXPECT_TRUE(ParseStationFile(text, &file, &errors)) << errors.front();
            continue;
        }
        EXPECT_FALSE(ParseStationFile(text, &file, &errors));
        // ElementsAre with one matcher also demands that there is just one error, even when
        // several collector keys are missing: they are named together in one message.
        EXPECT_THAT(errors, ElementsAre(HasSubstr(said)));
    }
}

TEST(StationFile, WritesBackWhatItRead) {
    // These texts must come back byte for byte, so the BOM, the kind of line end and the comments
    // at the top have to be remembered by the parse. Each text has a mode line because the writer
    // adds one when it is missing, and the comparison would then fail.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"LF, header comments", kWhole},
        {"BOM and CRLF", "\xEF\xBB\xBF# s\r\nimage = a.rom\r\nmode = burn-verify\r\n"},
        {"non-Latin paths",
         "image = \xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA"
         "\xD0\xB0.rom\nmode = verify\nrecords = \xE8\xA8\x98\xE9\x8C\xB2.jsonl\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StationFileText(Parsed(c.text)), c.text);
    }
}

TEST(StationFile, SavedSettingsReadBackTheSame) {
    // Goes the other way from the test above: from settings filled in by code to text and back.
    // Each field is compared by itself, so a failure names the setting that was lost. Paths are
    // compared as PathText, which gives the same kind of UTF-8 text for both sides.
    StationFile file;
    file.image = FsPath(L"C:\\Stations\\\u0444\u0430\u0439\u043b.rom");
    file.sha256 = kSha;
    file.device = StationProduct{0x0a12, 0x0002};
    file.mode = StationMode::kVerify;
    file.records = L"records.jsonl";
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, \x84 and the 1 would be read as the single escape \x841, which does not fit a
    // char.
    file.sockets = {{"\xC3\x84"
                     "1",
                     "1-2.1"},
                    {"B", "pci1400-2.3"}};
    file.tags = {{"line", "L3"}, {"Cell", "\xE8\xA8\x98 2"}};
    file.asks = {"operator", "lot"};
    file.simulated = L"devices";
    // Not the default for text without CRLF, so the check at the end shows that the line ends were
    // written and recognised.
    file.crlf = true;
    const StationFile again = Parsed(StationFileText(file));
    EXPECT_EQ(again.tags, file.tags);
    EXPECT_EQ(again.asks, file.asks);
    EXPECT_EQ(PathText(again.simulated), PathText(file.simulated));
    EXPECT_EQ(PathText(again.image), PathText(file.image));
    EXPECT_EQ(again.sha256, file.sha256);
    EXPECT_EQ(again.device, file.device);
    EXPECT_EQ(again.mode, file.mode);
    EXPECT_EQ(PathText(again.records), PathText(file.records));
    EXPECT_EQ(again.sockets, file.sockets);
    EXPECT_TRUE(again.crlf);
}

// A path in POSIX style as the platform writes it: "/lines/s2" is "C:\\lines\\s2" on Windows.
std::wstring Native(const std::string& path) {
    std::wstring wide;
    EXPECT_TRUE(DecodeUtf8(path, &wide));
#ifdef _WIN32
    // Separators are changed first, so the test for a leading backslash finds rooted paths. Only
    // those get a drive, because on Windows a path without one is not absolute;
    // "images/sample.rom" becomes "images\\sample.rom" and stays relative.
    for (wchar_t& c : wide) {
        if (c == L'/')
            c = L'\\';
    }
    if (!wide.empty() && wide[0] == L'\\')
        wide = L"C:" + wide;
#endif
    return wide;
}

// Paths are written relative to the station file's folder where they lie in it, so a
// station folder copied to another PC still names its own image.
TEST(StationFilePaths, ResolveAgainstTheFilesFolderAndRelateBack) {
    // The inside flag says whether the file lies in the station's folder, not how it was written.
    // A backslash separates folders on POSIX systems too, so a file saved on Windows still finds
    // its image. "../shared" is folded away: from /lines/s2 it gives /lines/shared/sample.rom.
    const struct {
        const char* written;
        const char* whole;
        bool inside;
    } cases[] = {
        {"sample.rom", "/lines/s2/sample.rom", true},
        {"images/sample.rom", "/lines/s2/images/sample.rom", true},
        {"images\\sample.rom", "/lines/s2/images/sample.rom", true},
        {"../shared/sample.rom", "/lines/shared/sample.rom", false},
        {"/images/sample.rom", "/images/sample.rom", false},
    };
    const std::wstring station = Native("/lines/s2/station.tarvo");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const std::wstring written = Native(c.written);
        const std::wstring whole = Native(c.whole);
        EXPECT_EQ(PathText(ResolveStationPath(station, written)), WideToUtf8(whole));
        // For a file outside the folder the related path is the whole path again, with no ".." to
        // climb out. Resolving either form must lead back to the same file.
        const std::filesystem::path related = StationRelativePath(station, whole);
        EXPECT_EQ(PathText(ResolveStationPath(station, related)), WideToUtf8(whole));
        EXPECT_EQ(PathText(related) != WideToUtf8(whole), c.inside)
            << "relative exactly when inside the folder";
    }
}

TEST(StationFilePaths, SaveAsElsewhereKeepsNamingTheSameFiles) {
    StationFile file;
    file.image = L"images/sample.rom";
    file.records = Native("/records/line3.jsonl");
    const std::wstring from = Native("/lines/s2/station.tarvo");
    const std::wstring to = Native("/lines/s3/station.tarvo");
    // Rewrites the paths in place. The station moves from s2 to s3 but its image stays in s2, so
    // the relative name has to change to keep naming it; the records path is already whole and
    // stays as it is.
    RebaseStationPaths(&file, from, to);
    // The old name is written out on the right because file.image has been rewritten by now.
    EXPECT_EQ(ResolveStationPath(to, file.image), ResolveStationPath(from, L"images/sample.rom"));
    EXPECT_EQ(file.records, Native("/records/line3.jsonl"));
    // Moving back puts the image inside the station's folder once more, so the change must be
    // undone without leaving a path that climbs through "..".
    RebaseStationPaths(&file, to, Native("/lines/s2/station.tarvo"));
    EXPECT_EQ(PathText(ResolveStationPath(from, file.image)),
              WideToUtf8(Native("/lines/s2/images/sample.rom")));
    EXPECT_EQ(PathText(file.image).find(".."), std::string::npos) << "back inside: relative again";
}

TEST(StationFilePaths, TlsFilesAreFoundBesideTheStationFileAndMoveWithIt) {
    StationFile file;
    file.collectorCa = L"tls/ca.pem";
    file.collectorCert = Native("/etc/tarvo/a1.pem");
    file.collectorKey = L"tls/a1.key";
    const std::wstring from = Native("/lines/s2/station.tarvo");
    // Taken before the rebase, these whole paths are also what the moved file must still resolve
    // to. The certificate starts out whole, unlike the other two, so both kinds go through
    // CollectorTls.
    const TlsSettings tls = CollectorTls(file, from);
    EXPECT_EQ(tls.caFile, std::filesystem::path(Native("/lines/s2/tls/ca.pem")));
    EXPECT_EQ(tls.certFile, std::filesystem::path(Native("/etc/tarvo/a1.pem")));
    EXPECT_EQ(tls.keyFile, std::filesystem::path(Native("/lines/s2/tls/a1.key")));
    // The new place is the parent folder, so the files in s2/tls now lie deeper inside the
    // station's folder and need no "..".
    const std::wstring to = Native("/lines/station.tarvo");
    RebaseStationPaths(&file, from, to);
    const TlsSettings moved = CollectorTls(file, to);
    EXPECT_EQ(moved.caFile, tls.caFile);
    EXPECT_EQ(moved.certFile, tls.certFile);
    EXPECT_EQ(moved.keyFile, tls.keyFile);
    EXPECT_EQ(PathText(file.collectorKey).find(".."), std::string::npos) << "inside: relative";
}

TEST(StationFileRead, ReadsThroughTheFileSystemAndSaysWhyNot) {
    MemoryFileSystem files;
    files.PutFile(L"C:\\s\\ok.tarvo", {'i', 'm', 'a', 'g', 'e', '=', 'a'});
    // One byte over the limit. Its text would be a single comment and fail for want of an image,
    // so the expected words show that size was the reason.
    files.PutFile(L"C:\\s\\big.tarvo", std::vector<std::uint8_t>(kMaxStationFileBytes + 1, '#'));
    // PutFile returns the stored file, which is marked locked here so that opening it fails. The
    // expected error is about opening, so the content is not what it is refused for.
    files.PutFile(L"C:\\s\\held.tarvo", {'#'}).locked = true;
    const struct {
        const wchar_t* path;
        bool ok;
        const char* error;
    } cases[] = {
        {L"C:\\s\\ok.tarvo", true, ""},
        {L"C:\\s\\missing.tarvo", false, "cannot be opened"},
        {L"C:\\s\\held.tarvo", false, "cannot be opened"},
        {L"C:\\s\\big.tarvo", false, "not a station file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        StationFile file;
        std::vector<std::string> errors;
        EXPECT_EQ(ReadStationFile(files, c.path, &file, &errors), c.ok);
        // Errors are compared only for files that must fail; then there is exactly one, whichever
        // step refused the file.
        if (!c.ok) {
            EXPECT_THAT(errors, ElementsAre(HasSubstr(c.error)));
        }
    }
}

TEST(StationFileRead, OpensAFileWithANonLatinNameOnTheRealFileSystem) {
    // The random number keeps runs that share the temporary folder from using the same directory.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        std::filesystem::u8path("tarvo-\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD1\x86\xD0\xB8\xD1\x8F-" +
                                std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path path =
        folder / std::filesystem::u8path("\xE5\xB7\xA5\xE4\xBD\x9C.tarvo");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // ReadStationFile opens the file.
    std::ofstream(path, std::ios::binary) << "image = \xE5\x9B\xBE.rom\n";
    std::wstring wide;
    // The name goes from UTF-8 to wide text and through FsPath, so the test covers that conversion
    // and not just a path that the file system library built itself.
    ASSERT_TRUE(DecodeUtf8(path.u8string(), &wide));
    StationFile file;
    std::vector<std::string> errors;
    EXPECT_TRUE(ReadStationFile(PlatformFileSystem(), FsPath(wide), &file, &errors))
        << testing::PrintToString(errors);
    // The image need not exist: resolving only joins its name to the folder. The expected path is
    // normalised because the resolved one is.
    EXPECT_EQ(PathText(ResolveStationPath(FsPath(wide), file.image)),
              (folder / std::filesystem::u8path("\xE5\x9B\xBE.rom")).lexically_normal().u8string());
    std::error_code error;
    // The overload with an error code does not throw when the folder cannot be removed, so
    // cleaning up cannot fail the test.
    std::filesystem::remove_all(folder, error);
}

}  // namespace
