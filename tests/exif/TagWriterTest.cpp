// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExifTestUtil.h"
#include "exif/Exif.h"
#include "exif/PhotoTag.h"
#include "exif/Xmp.h"
#include "tests/fixtures/JpegFixture.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// Copies the bytes in the half-open range [from, to) of `b`; callers must keep from <= to <=
// b.size().
Bytes Span(const Bytes& b, size_t from, size_t to)
{
    return Bytes(b.begin() + ptrdiff_t(from), b.begin() + ptrdiff_t(to));
}

// The bytes an ASCII EXIF value holds for `block`: its characters and then the terminating NUL, so
// the result is one byte longer than the block, the N the tests add to segment sizes.
Bytes BlockBytes(const std::string& block)
{
    Bytes b(block.begin(), block.end());
    b.push_back(0);
    return b;
}

// `jpeg` without its main XMP segments: what the tag block alone makes of a photo that held none.
Bytes WithoutXmp(const Bytes& jpeg)
{
    // `kept` is where the next run of bytes to keep begins. Each XMP segment ends the run before
    // its Start and moves `kept` past its End; the tail after the last one is appended at the end.
    // The result is only right if the segments come in file order, since `kept` only moves
    // forward.
    Bytes out;
    size_t kept = 0;
    for (const JpegSegment& s : ListJpegSegments(jpeg)) {
        if (s.IsXmp) {
            out.insert(out.end(), jpeg.begin() + ptrdiff_t(kept), jpeg.begin() + ptrdiff_t(s.Start));
            kept = s.End;
        }
    }
    out.insert(out.end(), jpeg.begin() + ptrdiff_t(kept), jpeg.end());
    return out;
}

// The tag of the main XMP packet of `jpeg`.
std::optional<XmpTag> XmpOf(const Bytes& jpeg)
{
    // Only the first segment marked as XMP is parsed; a file with none gives nullopt.
    for (const JpegSegment& s : ListJpegSegments(jpeg))
        if (s.IsXmp)
            return ParseXmp(XmpPacketOf(jpeg, s));
    return std::nullopt;
}

// Gives each test an empty folder of its own and helpers that write, tag and count files in it.
class TagWriter : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder name carries the process id, so test processes running side by side do not
        // share it; remove_all first clears anything a crashed run left behind.
        dir_ = fs::temp_directory_path() / ("exif_writer_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Writes `bytes` to `name` inside the test folder and returns the path that WriteFile gives
    // back.
    std::string Put(const std::string& name, const Bytes& bytes)
    {
        return WriteFile((dir_ / name).string(), bytes);
    }
    // Tags `path` in place, checks that its XMP packet holds the cell and the notes, and returns
    // its new bytes without the XMP segment: the tag block's part of the work.
    Bytes Tag(const std::string& path, const std::string& cellNote, const std::string& photoNote = "",
        const std::string& cell = "222-1-1234-5678")
    {
        // Source and target are the same path, so the photo is rewritten in place; the result
        // converts to true only when the tag was written.
        EXPECT_TRUE(WriteTagBlock(cellNote, photoNote, cell, path, path));
        const Bytes tagged = ReadFile(path);
        const std::optional<XmpTag> xmp = XmpOf(tagged);
        // A photo note that was not given must come back empty or absent, which value_or("")
        // treats alike.
        EXPECT_TRUE(xmp && xmp->Cell == cell && xmp->CellNote == cellNote
            && xmp->PhotoNote.value_or("") == photoNote);
        return WithoutXmp(tagged);
    }
    // Counts the folder's direct entries, files and subfolders alike, without descending; tests
    // use it to prove that no temporary file was left behind.
    size_t FilesInDir() const
    {
        return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    fs::path dir_;
};

} // namespace

// A photo with only a JFIF header gets a new APP1 segment with a minimal IFD0 right after that
// header.
TEST_F(TagWriter, InsertsAFreshSegmentAfterTheJfifHeader)
{
    const Bytes plain = Assemble({ Jfif() }, Image());
    const std::string path = Put("photo.jpg", plain);
    const std::string block = "<ormelin>|222-1-1234-5678|Main square||</ormelin>";
    // The block is stored as an ASCII value with its NUL, so its EXIF count is one more than its
    // length.
    const size_t n = block.size() + 1;
    const Bytes tagged = Tag(path, "Main square");

    // The description and the IFD0 tags every EXIF JPEG must have, then the block.
    ASSERT_EQ(tagged.size(), plain.size() + 100 + n);
    // SOI and the JFIF segment fill the first 20 bytes, which is why App1Start is expected to be
    // 20.
    EXPECT_EQ(Span(tagged, 0, 20), Span(plain, 0, 20));
    // The new segment is 100 + N bytes: marker (2), a big-endian length of 98 + N that counts
    // itself, "Exif\0\0" (6), the TIFF header (8), a count of 5 entries (2), 5 × 12 entry bytes, a
    // zero IFD1 link (4) and two 72/1 rationals (16). Offsets count from the TIFF header: the
    // entries end at 70, the link at 74, XResolution sits at 74, YResolution at 82 and the block
    // at 90, which is file offset 20 + 10 + 90 = 120.
    const Bytes head = { 0xFF, 0xE1, uint8_t((98 + n) >> 8), uint8_t(98 + n), 'E', 'x', 'i', 'f', 0, 0, //
        'I', 'I', 0x2A, 0, 8, 0, 0, 0, 5, 0, //
        0x0E, 0x01, 2, 0, uint8_t(n), 0, 0, 0, 90, 0, 0, 0, // ImageDescription
        0x1A, 0x01, 5, 0, 1, 0, 0, 0, 74, 0, 0, 0, // XResolution
        0x1B, 0x01, 5, 0, 1, 0, 0, 0, 82, 0, 0, 0, // YResolution
        0x28, 0x01, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0, // ResolutionUnit: inches
        0x13, 0x02, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0, // YCbCrPositioning: centred
        0, 0, 0, 0, 72, 0, 0, 0, 1, 0, 0, 0, 72, 0, 0, 0, 1, 0, 0, 0 };
    EXPECT_EQ(Span(tagged, 20, 120), head);
    EXPECT_EQ(Span(tagged, 120, 120 + n), BlockBytes(block));
    // Everything after the inserted segment is the old file from byte 20 onward, unchanged.
    EXPECT_EQ(Span(tagged, 120 + n, tagged.size()), Span(plain, 20, plain.size()));
    const TExif x = Read(tagged);
    EXPECT_EQ(x.ImageDescription, block);
    EXPECT_EQ(x.App1Start, 20u);
    EXPECT_EQ(x.App1End, 120 + n);
    EXPECT_EQ(x.XResolution, 72u);
    EXPECT_EQ(x.Result, TExif::Outcome::Complete);

    // Tagging again replaces the block: 100 + N2 bytes more than the untagged file.
    const Bytes again = Tag(path, "Caff\xC3\xA8 \xCE\xB1", "second\r\nnote");
    // The second note shows the block's conversion: the two-byte letter that Windows-1252 has
    // becomes its one byte, and the letter that code page lacks becomes "?".
    const std::string block2 = "<ormelin>|222-1-1234-5678|Caff\xE8 ?|second\r\nnote|</ormelin>";
    // The replaced block is not added next to the old one: the file is still the untagged size
    // plus 100 plus the new N.
    EXPECT_EQ(again.size(), plain.size() + 100 + block2.size() + 1);
    EXPECT_EQ(Read(again).ImageDescription, block2);
    // Only photo.jpg remains, so the in-place rewrite cleaned up any file it worked through.
    EXPECT_EQ(FilesInDir(), 1u) << "no temporary file is left";
}

// The parameter picks the byte order of the camera's TIFF data; the name generator labels true as
// BigEndian.
class TagWriterOrder : public TagWriter, public testing::WithParamInterface<bool> { };
INSTANTIATE_TEST_SUITE_P(, TagWriterOrder, testing::Values(false, true),
    [](const auto& instance) { return instance.param ? "BigEndian" : "LittleEndian"; });

TEST_P(TagWriterOrder, AddsTheDescriptionWithoutLosingAnyExifData)
{
    // Make and Model but no ImageDescription: IFD0 is copied with the new entry to the end of the
    // segment; nothing before it moves, only the IFD0 offset and the length change.
    const Bytes plain = Assemble({ Jfif(), ExifSegment(CameraExif(GetParam())) }, Image());
    // Read before tagging, so every field can be compared with the tagged file.
    const TExif before = Read(plain);
    const std::string path = Put("cam.jpg", plain);
    const Bytes tagged = Tag(path, "park", "bench", "222-1-100-7");
    const std::string block = "<ormelin>|222-1-100-7|park|bench|</ormelin>";
    const TExif after = Read(tagged);

    EXPECT_EQ(after.ImageDescription, block);
    EXPECT_EQ(after.Make, before.Make);
    EXPECT_EQ(after.Model, before.Model);
    EXPECT_EQ(after.DateTime, before.DateTime);
    EXPECT_EQ(after.ExposureTime, before.ExposureTime);
    EXPECT_EQ(after.GpsText, before.GpsText);
    EXPECT_EQ(after.UserComment, before.UserComment);
    EXPECT_EQ(after.App1Start, before.App1Start);

    // The TIFF header starts 10 bytes into APP1: marker (2), length (2) and "Exif\0\0" (6).
    const size_t tiff = before.App1Start + 10;
    const size_t end = before.App1End;
    EXPECT_EQ(Span(tagged, 0, before.App1Start + 2), Span(plain, 0, before.App1Start + 2));
    // The two skipped ranges are the segment length (App1Start + 2 to + 4) and the IFD0 offset
    // (tiff + 4 to + 8); every other byte of the old segment must be identical.
    EXPECT_EQ(Span(tagged, before.App1Start + 4, tiff + 4), Span(plain, before.App1Start + 4, tiff + 4));
    EXPECT_EQ(Span(tagged, tiff + 8, end), Span(plain, tiff + 8, end));
    // What followed the segment is unchanged, only shifted by the segment's growth.
    EXPECT_EQ(Span(tagged, after.App1End, tagged.size()), Span(plain, end, plain.size()));
    // The copy: one entry more, the description in tag order (first, before Make), same IFD1 link.
    EXPECT_EQ(after.Ifd0Count, before.Ifd0Count + 1);
    // Parity matches the TIFF header's parity exactly when the IFD0 offset, counted from that
    // header, is even.
    EXPECT_EQ(after.Ifd0Pos % 2, tiff % 2) << "directories start on an even offset";
    EXPECT_EQ(after.DescriptionEntryPos, after.Ifd0Pos + 2);
    // Skipping the count (2) and the new first entry (12) of the copy, the remaining entries and
    // the 4-byte IFD1 link must equal the old IFD0 entries and link byte for byte.
    EXPECT_EQ(Span(tagged, after.Ifd0Pos + 14, after.Ifd0Pos + 2 + 12 * after.Ifd0Count + 4),
        Span(plain, before.Ifd0Pos + 2, before.Ifd0Pos + 2 + 12 * before.Ifd0Count + 4));
    // The block is the last thing in the segment, ending exactly at App1End.
    EXPECT_EQ(Span(tagged, after.App1End - block.size() - 1, after.App1End), BlockBytes(block));

    // Tagging again writes into the copy's entry and replaces the block in place.
    const Bytes again = Tag(path, "x");
    const TExif third = Read(again);
    EXPECT_EQ(third.ImageDescription, "<ormelin>|222-1-1234-5678|x||</ormelin>");
    EXPECT_EQ(third.Ifd0Pos, after.Ifd0Pos);
    // The file changes only by the difference in block lengths, so no second IFD0 copy or pad was
    // added. For example the 43-character park/bench block becomes the 39-character block of note
    // "x", and the file shrinks by 4 bytes.
    EXPECT_EQ(again.size() - tagged.size() + block.size(), third.ImageDescription.size());
    EXPECT_EQ(Span(again, 0, after.App1Start + 2), Span(tagged, 0, after.App1Start + 2));
    // Between the length field and the description entry nothing moved: the second write reuses
    // the copied IFD0 where it lies.
    EXPECT_EQ(Span(again, after.App1Start + 4, after.DescriptionEntryPos),
        Span(tagged, after.App1Start + 4, after.DescriptionEntryPos));
}

TEST_P(TagWriterOrder, WritesIntoAnExistingDescriptionEntry)
{
    // Each row seeds the camera EXIF with a different existing ImageDescription.
    struct Row {
        const char* rule;
        std::string description;
    } rows[] = {
        { "a plain description stays in place, unreferenced", "Sunset over the lake" },
        { "a block that is not at the segment end is never cut out",
            "<ormelin>|1-2-3-4|old|note|</ormelin>" },
    };
    // Every row reuses desc.jpg; Put overwrites it with that row's photo.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        // No JFIF segment here, so APP1 begins at byte 2 and its length field fills bytes 4 to 6.
        const Bytes plain = Assemble({ ExifSegment(CameraExif(GetParam(), r.description)) }, Image());
        const TExif before = Read(plain);
        const std::string path = Put("desc.jpg", plain);
        const Bytes tagged = Tag(path, "note");
        const std::string block = "<ormelin>|222-1-1234-5678|note||</ormelin>";
        const TExif after = Read(tagged);
        EXPECT_EQ(after.ImageDescription, block);
        EXPECT_EQ(after.DescriptionEntryPos, before.DescriptionEntryPos);
        EXPECT_EQ(after.Make, before.Make);
        // The segment grows by N, and one pad byte when the block would start on an odd offset.
        const size_t pad = (before.App1End - before.App1Start - 10) % 2;
        EXPECT_EQ(after.App1End, before.App1End + pad + block.size() + 1);
        // The block's start, counted from the TIFF header, must be even after padding.
        EXPECT_EQ((after.App1End - block.size() - 1 - before.App1Start - 10) % 2, 0u);
        // Only the length field and the entry's count and offset changed before the old end.
        const size_t entry = before.DescriptionEntryPos;
        EXPECT_EQ(Span(tagged, 0, 4), Span(plain, 0, 4));
        // The skipped bytes are the length field (4 to 6) and the entry's count and value offset
        // (entry + 4 to entry + 12); its tag and type stay as they were.
        EXPECT_EQ(Span(tagged, 6, entry + 4), Span(plain, 6, entry + 4));
        // The old description value is still there, left in place, since the entry now points past
        // it.
        EXPECT_EQ(Span(tagged, entry + 12, before.App1End), Span(plain, entry + 12, before.App1End));
        EXPECT_EQ(Span(tagged, after.App1End, tagged.size()), Span(plain, before.App1End, plain.size()));
    }
}

// A camera's EXIF segment is found and tagged even when it lies beyond the first megabyte.
TEST_F(TagWriter, TagsTheExifSegmentHoweverFarIntoTheFile)
{
    // Behind 1.2 MB of extended XMP (where editors may move it): the camera's segment is tagged,
    // no second EXIF segment is put in front of it.
    const Bytes plain = WithoutXmp(Assemble(
        { Jfif(), XmpWithExtension(1200000), ExifSegment(CameraExif(false)) }, EncodeImage(64, 48, 85, 8)));
    const TExif before = Read(plain);
    // 1u << 20 is 1 048 576, so the EXIF segment starts past the first mebibyte.
    ASSERT_GT(before.App1Start, 1u << 20);
    const std::string path = Put("far.jpg", plain);
    const Bytes tagged = Tag(path, "far away");
    const TExif after = Read(tagged);
    EXPECT_EQ(after.App1Start, before.App1Start);
    EXPECT_EQ(after.ImageDescription, "<ormelin>|222-1-1234-5678|far away||</ormelin>");
    EXPECT_EQ(after.Make, before.Make);
    EXPECT_EQ(after.GpsText, before.GpsText);
    EXPECT_EQ(Span(tagged, 0, before.App1Start + 2), Span(plain, 0, before.App1Start + 2));
    EXPECT_EQ(Span(tagged, after.App1End, tagged.size()), Span(plain, before.App1End, plain.size()));
}

// Each refused photo must keep its bytes and modification time, and no temporary file may stay
// beside it.
TEST_F(TagWriter, RefusesWhatItCannotStoreAndTouchesNothing)
{
    Bytes cutExif = Assemble({ Jfif(), ExifSegment(CameraExif(false)) }, Image());
    // At 200 bytes the file stops inside the EXIF segment that its length field announces.
    cutExif.resize(200);
    Bytes badIfd0 = Assemble({ ExifSegment(CameraExif(false, "", false)) }, Image());
    // With no JFIF, APP1 is at byte 2, the TIFF header at 12 and the little-endian IFD0 offset at
    // bytes 16 to 19; setting byte 19, the offset's highest byte, puts IFD0 far past the segment's
    // end.
    badIfd0[2 + 10 + 7] = 0x70; // IFD0 offset past the segment
    // A block of 65501 bytes: N = 65502, more than a fresh or this existing segment can hold.
    const std::string longNote(65501 - 30, 'x');
    struct Row {
        const char* rule;
        std::string name;
        Bytes file;
        std::string note;
        std::string reason;
    } rows[] = {
        { "neither APP0 nor APP1 (FF D8 FF DB)", "plain.jpg", Image(), "n", "neither JFIF nor EXIF data" },
        { "an XMP APP1 alone is not EXIF data", "xmp.jpg", Assemble({ Xmp() }, Image()), "n",
            "neither JFIF nor EXIF data" },
        { "not a JPEG", "text.jpg", Bytes { 'h', 'e', 'l', 'l', 'o' }, "n", "not a JPEG file" },
        { "EXIF segment cut off by the end of the file", "cut.jpg", cutExif, "n",
            "its EXIF data is damaged (the EXIF segment is cut off)" },
        { "IFD0 outside the segment", "ifd.jpg", badIfd0, "n",
            "its EXIF data is damaged (its first directory cannot be read)" },
        { "fresh segment longer than 65535 bytes", "long.jpg", Assemble({ Jfif() }, Image()), longNote,
            "no room for the tag block in its EXIF data" },
        { "existing segment longer than 65535 bytes", "long2.jpg",
            Assemble({ ExifSegment(CameraExif(false, "", false)) }, Image()), longNote,
            "no room for the tag block in its EXIF data" },
        { "not a JPEG name", "photo.png", Assemble({ Jfif() }, Image()), "n", "not a .jpg or .jpeg file" },
        { "no extension", "photo", Assemble({ Jfif() }, Image()), "n", "not a .jpg or .jpeg file" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        const std::string path = Put(r.name, r.file);
        // An unchanged write time shows that the file was not rewritten with identical bytes.
        const auto stamp = fs::last_write_time(path);
        const TagWriteResult result = WriteTagBlock(r.note, "", "1-2-3-4", path, path);
        EXPECT_EQ(result.Outcome, TagOutcome::NotTaggable);
        EXPECT_EQ(result.Reason, r.reason);
        // A photo that is merely not taggable has no failure text; only the reason explains it.
        EXPECT_EQ(result.FailureText(), "");
        EXPECT_EQ(ReadFile(path), r.file);
        EXPECT_EQ(fs::last_write_time(path), stamp);
        // Removing the photo before counting checks that the refusal left nothing else in the
        // folder.
        fs::remove(path);
        EXPECT_EQ(FilesInDir(), 0u);
    }
}

// Why a photo was not tagged: not taggable, or the file could not be read or replaced (with the
// system's reason). A photo that is a link is not followed: the link and what it names stay.
TEST_F(TagWriter, TellsWhyAPhotoCouldNotBeRewritten)
{
    const Bytes jfif = Assemble({ Jfif() }, Image());
    const std::string victim = Put("victim.jpg", jfif);
    // The link names victim.jpg, whose bytes must survive an attempt to tag through the link.
    fs::create_symlink(victim, dir_ / "link.jpg");
    ASSERT_EQ(::mkfifo((dir_ / "fifo.jpg").c_str(), 0600), 0);
    fs::create_directory(dir_ / "ro");
    // a.jpg is written while "ro" is still writable; the folder is made read-only later.
    const std::string inReadOnlyFolder = WriteFile((dir_ / "ro" / "a.jpg").string(), jfif);
    // A folder anyone may write: only the photo's own permission keeps it.
    fs::create_directory(dir_ / "rw");
    ASSERT_EQ(::chmod((dir_ / "rw").c_str(), 0777), 0);
    const std::string readOnlyPhoto = WriteFile((dir_ / "rw" / "readonly.jpg").string(), jfif);
    // The photo itself is read-only, so replacing it through a temporary file and a rename in the
    // writable folder must still be refused.
    ASSERT_EQ(::chmod(readOnlyPhoto.c_str(), 0444), 0);
    ASSERT_EQ(::chmod((dir_ / "ro").c_str(), 0555), 0);
    const Bytes text { 'h', 'i' };
    Put("text.jpg", text);
    Put("photo.png", jfif);

    struct Row {
        std::string path;
        TagOutcome outcome;
        int error;
        bool ordinaryUser; // root may write anything, so these run as another user
    } rows[] = {
        { (dir_ / "photo.png").string(), TagOutcome::NotTaggable, 0, false },
        { (dir_ / "text.jpg").string(), TagOutcome::NotTaggable, 0, false },
        { (dir_ / "missing.jpg").string(), TagOutcome::Failed, ENOENT, false },
        { (dir_ / "link.jpg").string(), TagOutcome::Failed, ELOOP, false },
        { (dir_ / "fifo.jpg").string(), TagOutcome::Failed, EINVAL, false }, // and no hang
        { inReadOnlyFolder, TagOutcome::Failed, EACCES, true },
        { readOnlyPhoto, TagOutcome::Failed, EACCES, true },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        const auto check = [&] {
            const TagWriteResult result = WriteTagBlock("c", "p", "1-2-3-4", r.path, r.path);
            // The child process reports through its exit status: 1 for a wrong outcome, error code
            // or empty reason, 2 for wrong failure text, 0 for a pass.
            if (result.Outcome != r.outcome || result.Error != r.error || result.Reason.empty())
                return 1;
            const std::string failure
                = r.outcome == TagOutcome::Failed ? "Cannot rewrite " + r.path + ": " : "";
            // A failure's text must begin with "Cannot rewrite <path>: " and say more after it;
            // for a photo that is not taggable the prefix is empty and the check always passes.
            return result.FailureText().starts_with(failure)
                    && (failure.empty() || result.FailureText() != failure)
                ? 0
                : 2;
        };
        if (!r.ordinaryUser) {
            EXPECT_EQ(check(), 0);
            continue;
        }
        // Dropping privileges is done in a child process so that the test process keeps its own
        // user for the remaining rows and cleanup.
        const pid_t pid = ::fork();
        if (pid == 0) {
            // As root the child becomes user and group 65534; setgid comes first because after
            // setuid the process could no longer change its group. Exit status 77 marks that it
            // could not.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(77);
            ::_exit(check());
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
            GTEST_SKIP() << "cannot act as an ordinary user here";
        // A child killed by a signal counts as -1, which fails the check.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.jpg"));
    EXPECT_EQ(ReadFile(victim), jfif);
    EXPECT_EQ(ReadFile(inReadOnlyFolder), jfif);
    EXPECT_EQ(ReadFile(readOnlyPhoto), jfif);
    EXPECT_FALSE(fs::exists(dir_ / "missing.jpg"));
    ::chmod((dir_ / "ro").c_str(), 0755);
    // The seven entries are victim.jpg, link.jpg, fifo.jpg, ro, rw, text.jpg and photo.png.
    EXPECT_EQ(FilesInDir(), 7u) << "no temporary file is left";
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(dir_ / "rw"), fs::directory_iterator())), 1u);
}

// Finds the exact size limit of the block for a fresh segment and for an existing one.
TEST_F(TagWriter, TheLongestBlockThatFits)
{
    const Bytes jfif = Assemble({ Jfif() }, Image());
    // Fresh segment: 98 + N <= 65535, N = block + 1.
    EXPECT_TRUE(InsertTagBlock(jfif, std::string(65436, 'b')).has_value());
    EXPECT_FALSE(InsertTagBlock(jfif, std::string(65437, 'b')).has_value());
    const Bytes cam = Assemble({ ExifSegment(CameraExif(false, "d", false)) }, Image());
    const TExif x = Read(cam);
    // Room is the 65535 limit less the segment's current length field, less the pad byte needed
    // when its TIFF part has odd size; a block of room - 1 characters has N = room and fits
    // exactly.
    const size_t room = 65535 - (x.App1End - x.App1Start - 2) - (x.App1End - x.App1Start - 10) % 2;
    EXPECT_TRUE(InsertTagBlock(cam, std::string(room - 1, 'b')).has_value());
    EXPECT_FALSE(InsertTagBlock(cam, std::string(room, 'b')).has_value());
}

TEST_F(TagWriter, AcceptsJpegNamesInAnyLetterCase)
{
    const Bytes jfif = Assemble({ Jfif() }, Image());
    // The extension is compared without letter case, and only the last dot counts, so "a.b.jpg" is
    // accepted.
    for (const char* name : { "photo.JPG", "photo.Jpeg", "a.b.jpg", "photo.jpeg" }) {
        SCOPED_TRACE(name);
        const std::string path = Put(name, jfif);
        EXPECT_TRUE(WriteTagBlock("c", "p", "1-2-3-4", path, path));
    }
    // ".jpe", a trailing ".txt" and a bare "jpg" with no dot are all refused.
    for (const char* name : { "photo.png", "photo.gif", "photo.bmp", "photo.jpe", "photo.jpg.txt", "jpg" }) {
        SCOPED_TRACE(name);
        const std::string path = Put(name, jfif);
        EXPECT_FALSE(WriteTagBlock("c", "p", "1-2-3-4", path, path));
    }
}

// Tagging from a source into a different target replaces the target's bytes but keeps its owner
// and permission bits.
TEST_F(TagWriter, ReplacesTheTargetWholeAndKeepsItsPermissions)
{
    const Bytes jfif = Assemble({ Jfif() }, Image());
    const std::string source = Put("source.jpg", jfif);
    // The target's old three bytes are not a JPEG; only the source is read for the photo.
    const std::string target = Put("target.jpg", Bytes { 1, 2, 3 });
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const bool root = ::geteuid() == 0; // then the owner can be given away and must be kept
    if (root) {
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    }
    EXPECT_TRUE(WriteTagBlock("c", "", "1-2-3-4", source, target));
    struct stat st { };
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(ReadFile(source), jfif) << "the source is not touched";
    EXPECT_EQ(Read(ReadFile(target)).ImageDescription, "<ormelin>|1-2-3-4|c||</ormelin>");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));

    // A target in a folder that does not exist: failed, nothing created.
    EXPECT_EQ(WriteTagBlock("c", "", "1-2-3-4", source, (dir_ / "none" / "x.jpg").string()).Error, ENOENT);
    EXPECT_EQ(FilesInDir(), 2u);
}

TEST_F(TagWriter, TheFileGetsWhatTheBytesWriterMakes)
{
    // The file writer changes only the head it reads and copies the rest of the file; its result
    // must equal the tagged bytes of the whole file.
    std::vector<NamedFixture> files = NamedFixtures();
    // The two extra photos are larger than the shared fixtures, one with a big image and one whose
    // EXIF follows a 65000-byte APP2 segment.
    files.push_back({ "big_scan.jpg",
        Assemble({ Jfif(), ExifSegment(CameraExif(true)) }, EncodeImage(400, 300, 90, 5)), true });
    files.push_back({ "far_exif.jpg",
        Assemble({ Jfif(), Segment(0xE2, Bytes(65000, 0x33)), ExifSegment(CameraExif(false)) },
            EncodeImage(300, 200, 90, 6)),
        true });
    for (const NamedFixture& f : files) {
        SCOPED_TRACE(f.name);
        const std::string source = Put(f.name, f.bytes);
        const std::string target = (dir_ / ("out_" + f.name)).string();
        // TagJpeg tags the whole file in memory; its result, or nullopt when the photo cannot be
        // tagged, is what the file writer must match.
        const auto expected = TagJpeg(f.bytes, "cell", "photo", "1-2-3-4");
        EXPECT_EQ(expected.has_value(), f.taggable);
        EXPECT_EQ(bool(WriteTagBlock("cell", "photo", "1-2-3-4", source, target)), expected.has_value());
        if (expected) {
            EXPECT_EQ(ReadFile(target), *expected);
        }
    }
}

namespace {

// A JPEG whose XMP segment holds `packet` as it is.
Bytes WithPacket(const std::string& packet)
{
    // The length of 29 keeps the NUL that ends the 28-character XMP namespace header; built from
    // the literal alone, the string would stop before that NUL.
    const std::string payload = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet;
    return Assemble(
        { Jfif(), ExifSegment(CameraExif(false)), Segment(0xE1, Bytes(payload.begin(), payload.end())) },
        Image());
}

std::string Packet(const std::string& description)
{
    // Wraps `description` in an xpacket header and trailer, an x:xmpmeta element and an rdf:RDF
    // element.
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
           "xmlns:x='adobe:ns:meta/'>"
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        + description + "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// Gives the text of the first main XMP packet, or an empty string when there is none.
std::string PacketText(const Bytes& jpeg)
{
    for (const JpegSegment& s : ListJpegSegments(jpeg))
        if (s.IsXmp)
            return std::string(XmpPacketOf(jpeg, s));
    return "";
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // Searching again from one past each match also counts overlapping matches.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

// The block keeps "?" for what Windows-1252 lacks; the XMP packet beside it keeps every note as
// it was written, and the reader takes it from there.
TEST_F(TagWriter, NotesInEveryScriptSurviveInTheXmpPacket)
{
    struct Row {
        const char* rule;
        std::string note; // as given
        std::string read; // as read back
    } rows[] = {
        { "Greek and Cyrillic", "\xCE\x9A\xCE\xB1\xCF\x86\xCE\xAD\xCF\x82 \xD0\x9A\xD0\xB0\xD1\x84\xD0\xB5",
            "\xCE\x9A\xCE\xB1\xCF\x86\xCE\xAD\xCF\x82 \xD0\x9A\xD0\xB0\xD1\x84\xD0\xB5" },
        { "Arabic and Chinese", "\xD9\x85\xD9\x82\xD9\x87\xD9\x89 \xE5\x92\x96\xE5\x95\xA1",
            "\xD9\x85\xD9\x82\xD9\x87\xD9\x89 \xE5\x92\x96\xE5\x95\xA1" },
        { "emoji beyond the BMP", "\xF0\x9F\x98\x80\xF0\x9F\x8C\x8D", "\xF0\x9F\x98\x80\xF0\x9F\x8C\x8D" },
        { "markup is text", "<b>&amp;</b> \"q\" 'a' ]]> a|b", "<b>&amp;</b> \"q\" 'a' ]]> a|b" },
        { "line ends and tabs kept", "one\r\ntwo\tthree\n", "one\r\ntwo\tthree\n" },
        { "controls XML forbids and malformed UTF-8 are left out", "a\x01\x1F\x7F\xFF\xC3z", "a\x7Fz" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        const std::string path = Put("note.jpg", Assemble({ Jfif() }, Image()));
        // The same text is given as cell note and photo note, so both must read back alike.
        ASSERT_TRUE(WriteTagBlock(r.note, r.note, "222-1-1234-5678", path, path));
        TExif x;
        x.ReadExif(path);
        // The block in ImageDescription is exactly what MakeTagBlock builds from the notes,
        // including any "?" replacements.
        EXPECT_EQ(x.ImageDescription, MakeTagBlock(r.note, r.note, "222-1-1234-5678"));
        // ReadPhotoTag is given the path as well as the EXIF data, and the notes it returns must
        // match each row's expected text as given.
        const std::optional<TagFields> tag = ReadPhotoTag(path, x);
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->Cell, "222-1-1234-5678");
        EXPECT_EQ(tag->CellNote, r.read);
        EXPECT_EQ(tag->PhotoNote, r.read);
    }
}

// Another tool's packet is kept: only our properties and dc:description's x-default entry
// change, whatever prefixes it binds and whichever form it uses.
TEST_F(TagWriter, KeepsAnotherToolsXmpPacket)
{
    // Binds our namespace to the prefix "o", not the one the writer uses, so the rows test
    // matching by namespace rather than by prefix.
    const std::string ours = "xmlns:o='http://ormelin.org/ns/1.0/'";
    struct Row {
        const char* rule;
        std::string packet;
        std::vector<std::string> kept; // texts of the old packet still in the new one
        std::vector<std::string> gone;
    } rows[] = {
        { "a packet without ours",
            Packet("<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                   "<dc:format>image/jpeg</dc:format></rdf:Description>"),
            { "<dc:format>image/jpeg</dc:format>" }, {} },
        { "ours under another prefix, attribute form, another description's languages",
            Packet("<rdf:Description rdf:about='' " + ours
                + " o:Cell='9-9-9-9' o:CellNote='old cell note' xmlns:tiff='http://ns.adobe.com/tiff/1.0/'"
                  " tiff:Make='Cam'/>"
                  "<rdf:Description rdf:about='' xmlns:d='http://purl.org/dc/elements/1.1/'><d:description>"
                  "<rdf:Alt><rdf:li xml:lang='de'>Alt</rdf:li><rdf:li "
                  "xml:lang='X-Default'>old</rdf:li></rdf:Alt>"
                  "</d:description></rdf:Description>"),
            { "tiff:Make=\"Cam\"", "<rdf:li xml:lang=\"de\">Alt</rdf:li>" },
            { "9-9-9-9", "old cell note", ">old<" } },
        { "ours as elements",
            Packet("<rdf:Description rdf:about='' " + ours
                + "><o:Cell>9-9-9-9</o:Cell>"
                  "<o:Photo>x</o:Photo></rdf:Description>"),
            {}, { "9-9-9-9", "o:Photo" } },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        const std::string path = Put("foreign.jpg", WithPacket(r.packet));
        ASSERT_TRUE(WriteTagBlock("cell note", "photo note", "1-2-3-4", path, path));
        const Bytes tagged = ReadFile(path);
        const std::string packet = PacketText(tagged);
        const std::optional<XmpTag> xmp = ParseXmp(packet);
        ASSERT_TRUE(xmp) << packet;
        EXPECT_EQ(xmp->Cell, "1-2-3-4");
        EXPECT_EQ(xmp->CellNote, "cell note");
        EXPECT_EQ(xmp->PhotoNote, "photo note");
        // ":Cell>" appears once in the opening and once in the closing tag, so exactly one Cell
        // element remains, whatever form or prefix the old one had.
        EXPECT_EQ(Count(packet, ":Cell>"), 2u) << packet; // one property, opened and closed
        // Exactly one x-default entry remains, in either letter case: the old "X-Default" entry
        // was replaced, not joined by a second one.
        EXPECT_EQ(Count(packet, "x-default") + Count(packet, "X-Default"), 1u) << packet;
        for (const std::string& text : r.kept)
            EXPECT_NE(packet.find(text), std::string::npos) << text << " in " << packet;
        for (const std::string& text : r.gone)
            EXPECT_EQ(packet.find(text), std::string::npos) << text << " in " << packet;
        // The namespace header appears once in the whole file, so no second main XMP segment was
        // added.
        EXPECT_EQ(Count(std::string(tagged.begin(), tagged.end()), "http://ns.adobe.com/xap/1.0/"), 1u);
    }

    // A packet that cannot be read is left as it is; the block carries the tag, and the result
    // says when the block could not keep the notes as given.
    const Bytes broken = WithPacket("<x:xmpmeta><unclosed>");
    const std::string path = Put("broken.jpg", broken);
    // "|" separates the block's fields, so it cannot stay in a note; NotesAltered reports that the
    // block changed the note.
    TagWriteResult written = WriteTagBlock("c", "p|q", "1-2-3-4", path, path);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written.NotesAltered) << "the block has no \"|\"";
    written = WriteTagBlock("c", "p", "1-2-3-4", path, path);
    ASSERT_TRUE(written);
    EXPECT_FALSE(written.NotesAltered);
    // Without alterations there is nothing to report, so NotesText is empty.
    EXPECT_EQ(written.NotesText(), "");
    // The unreadable packet stays byte for byte; the note is read back from the block instead.
    EXPECT_EQ(PacketText(ReadFile(path)), "<x:xmpmeta><unclosed>");
    TExif x;
    x.ReadExif(path);
    EXPECT_EQ(ReadPhotoTag(path, x)->PhotoNote, "p");
    written = WriteTagBlock("caf\xC3\xA8", "\xCE\x9A\xCE\xB1", "1-2-3-4", path, path);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written.NotesAltered);
    EXPECT_NE(written.NotesText().find(path), std::string::npos) << written.NotesText();
    x.ReadExif(path);
    EXPECT_EQ(ReadPhotoTag(path, x)->PhotoNote, "??");
    EXPECT_EQ(ReadPhotoTag(path, x)->CellNote, "caf\xC3\xA8");

    // Extended XMP segments are not touched.
    const Bytes extended
        = Assemble({ Jfif(), XmpWithExtension(100000), ExifSegment(CameraExif(false)) }, Image());
    const std::string ext = Put("extended.jpg", extended);
    ASSERT_TRUE(WriteTagBlock("c", "p", "1-2-3-4", ext, ext));
    const Bytes after = ReadFile(ext);
    // Picks out the APP1 segments that are neither EXIF nor the main XMP packet: here, the
    // extended XMP parts.
    const auto extensions = [](const Bytes& jpeg) {
        Bytes out;
        for (const JpegSegment& s : ListJpegSegments(jpeg))
            if (s.Marker == 0xE1 && !s.IsXmp && !s.IsExif)
                out.insert(out.end(), jpeg.begin() + ptrdiff_t(s.Start), jpeg.begin() + ptrdiff_t(s.End));
        return out;
    };
    EXPECT_EQ(extensions(after), extensions(extended));
    // The rewritten main packet still names its extension, so the link to the extended parts is
    // kept.
    EXPECT_NE(PacketText(after).find("xmpNote:HasExtendedXMP=\"0123456789ABCDEF0123456789ABCDEF\""),
        std::string::npos);
}

// A packet that would outgrow its segment is refused like a block that would: nothing written.
TEST_F(TagWriter, RefusesAnXmpPacketThatWouldNotFit)
{
    // Builds a photo whose XMP packet carries `n` characters of another tool's data in one
    // attribute.
    const auto filled = [](size_t n) {
        return WithPacket(
            Packet("<rdf:Description rdf:about='' xmlns:ex='http://example.org/ns/1.0/' ex:Data='"
                + std::string(n, 'A') + "'/>"));
    };
    // With 65200 characters the packet already nearly fills its segment, so adding our properties
    // would push it past 65535 bytes.
    const Bytes full = filled(65200);
    const std::string path = Put("full.jpg", full);
    const TagWriteResult r = WriteTagBlock("a cell note", "a photo note", "1-2-3-4", path, path);
    EXPECT_EQ(r.Outcome, TagOutcome::NotTaggable);
    EXPECT_NE(r.Reason.find("XMP"), std::string::npos) << r.Reason;
    EXPECT_EQ(ReadFile(path), full);
    // Only full.jpg is in the folder: the refusal left no temporary file.
    EXPECT_EQ(FilesInDir(), 1u);
    // With less of the other tool's data it fits.
    const std::string smaller = Put("smaller.jpg", filled(64000));
    EXPECT_TRUE(WriteTagBlock("a cell note", "a photo note", "1-2-3-4", smaller, smaller));
}

// The tagged copy of a chosen photo, written in one pass into a new file, holds the bytes that
// copying the photo and then tagging the copy in place gives, and says the same of the tag; a
// photo that cannot be tagged is copied as it is. A source that cannot be read fails the copy.
TEST_F(TagWriter, TheTaggedCopyIsTheCopyTaggedInPlace)
{
    // The copy must match in-place tagging for photos that are tagged and for ones that are not.
    Bytes cutExif = Assemble({ Jfif(), ExifSegment(CameraExif(false)) }, Image());
    cutExif.resize(200);
    const struct {
        const char* rule;
        std::string extension;
        Bytes file;
        TagOutcome outcome;
    } rows[] = {
        { "camera EXIF, little-endian", ".jpg", Assemble({ Jfif(), ExifSegment(CameraExif(false)) }, Image()),
            TagOutcome::Written },
        { "camera EXIF, big-endian, tagged before", ".JPEG",
            TagJpeg(Assemble({ ExifSegment(CameraExif(true)) }, Image()), "old", "older", "1-2-3-4").value(),
            TagOutcome::Written },
        { "JFIF alone", ".jpeg", Assemble({ Jfif() }, Image()), TagOutcome::Written },
        { "another tool's XMP packet", ".jpg",
            Assemble({ Jfif(), ExifSegment(CameraExif(false)), Xmp() }, Image()), TagOutcome::Written },
        { "neither JFIF nor EXIF", ".jpg", Image(), TagOutcome::NotTaggable },
        { "EXIF cut off", ".jpg", cutExif, TagOutcome::NotTaggable },
        { "not a JPEG name", ".png", Assemble({ Jfif() }, Image()), TagOutcome::NotTaggable },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.rule);
        // The source and the reference start with the same bytes; the reference is tagged in place
        // and the source must stay unchanged.
        const std::string source = Put("source" + r.extension, r.file);
        const std::string reference = Put("reference" + r.extension, r.file);
        const TagWriteResult inPlace
            = WriteTagBlock("cell \xC3\xA9", "photo", "222-1-1234-5678", reference, reference);
        const std::string target = (dir_ / ("copy" + r.extension)).string();
        // O_EXCL makes the target a new, empty file, so whatever it holds afterwards was written
        // by WriteTaggedCopy through this descriptor.
        UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        const TaggedCopy copied
            = WriteTaggedCopy("cell \xC3\xA9", "photo", "222-1-1234-5678", source, fd.get(), target);
        EXPECT_TRUE(copied);
        EXPECT_EQ(copied.Reason(), "");
        EXPECT_EQ(copied.Tag.Outcome, r.outcome);
        EXPECT_EQ(inPlace.Outcome, r.outcome);
        // The tag's reason and outcome agree with in-place tagging, and the tag names the target,
        // not the source.
        EXPECT_EQ(copied.Tag.Reason, inPlace.Reason);
        EXPECT_EQ(copied.Tag.Path, target);
        EXPECT_EQ(ReadFile(target), ReadFile(reference));
        EXPECT_EQ(ReadFile(source), r.file);
        // Removing all three files lets the next row create "copy" + extension again with O_EXCL.
        fs::remove(source), fs::remove(reference), fs::remove(target);
    }

    const std::string target = (dir_ / "copy.jpg").string();
    // One empty target serves both failing sources below; its size must still be zero at the end.
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    const TaggedCopy missing
        = WriteTaggedCopy("", "", "1-2-3-4", (dir_ / "none.jpg").string(), fd.get(), target);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.Tag.Outcome, TagOutcome::Failed);
    // A missing source fails the copy, and the reason is the system's message for ENOENT.
    EXPECT_EQ(missing.Reason(), "No such file or directory");
    // A folder as source also fails, with its own reason, before any byte reaches the descriptor.
    const TaggedCopy folder = WriteTaggedCopy("", "", "1-2-3-4", dir_.string(), fd.get(), target);
    EXPECT_FALSE(folder);
    EXPECT_EQ(folder.Reason(), "not a regular file");
    EXPECT_EQ(fs::file_size(target), 0u);
}
