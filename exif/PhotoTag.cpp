// SPDX-License-Identifier: GPL-3.0-or-later
#include "exif/PhotoTag.h"

#include "exif/Exif.h"
#include "exif/Jpeg.h"
#include "exif/Xmp.h"
#include "files/FileName.h"
#include "files/Io.h"
#include "files/UserFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies the bytes of `from` between `offset` and `end` to the end of `to`, in the kernel where
// the file systems allow it.
FileResult CopyRest(int from, off_t offset, off_t end, int to)
{
    FileResult shrank = FileResult::Failed(EAGAIN, "the photo changed while it was being read");
    while (offset < end) {
        const ssize_t n = RetryOnInterrupt(
            [&] { return ::copy_file_range(from, &offset, to, nullptr, size_t(end - offset), 0); });
        if (n > 0)
            continue;
        if (n == 0)
            return shrank;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return FileResult::Failed(errno);
        std::vector<uint8_t> buf(std::min<off_t>(end - offset, off_t(1) << 20));
        while (offset < end) {
            const ssize_t got = RetryOnInterrupt([&] {
                return ::pread(from, buf.data(), std::min<size_t>(buf.size(), size_t(end - offset)), offset);
            });
            if (got < 0)
                return FileResult::Failed(errno);
            if (got == 0)
                return shrank;
            if (const int err = WriteAll(to, buf.data(), size_t(got)))
                return FileResult::Failed(err);
            offset += got;
        }
    }
    return FileResult::Ok();
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
        && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

std::string TagWriteResult::FailureText() const
{
    return Outcome == TagOutcome::Failed ? "Cannot rewrite " + Path + ": " + Reason : std::string();
}

std::string TagWriteResult::NotesText() const
{
    return NotesAltered ? "The XMP data of " + Path
            + " cannot be read: its notes are kept with \"?\" for the characters Windows-1252 lacks"
                        : std::string();
}

namespace {

// The tagged head of a photo: what replaces its first `Replaces` bytes.
struct TaggedHead {
    std::vector<uint8_t> Bytes;
    size_t Replaces = 0;
};

// Reads the head of the photo `source` (whose size is `size`) and makes its tagged form.
// std::nullopt when the photo cannot be read (Failed) or tagged (NotTaggable), which `result`
// then says; NotesAltered is set when the notes are stored in the block alone.
std::optional<TaggedHead> MakeTaggedHead(int source, off_t size, const std::string& cellNote,
    const std::string& photoNote, const std::string& cellId, TagWriteResult& result)
{
    const auto finish = [&](TagOutcome outcome, std::string reason, int error = 0) {
        result.Outcome = outcome;
        result.Reason = std::move(reason);
        result.Error = error;
        return std::nullopt;
    };
    const auto failed
        = [&](const FileResult& why) { return finish(TagOutcome::Failed, why.Reason, why.Error); };
    // Only the head of the file (its segments up to the EXIF segment's end) is read and changed;
    // the rest, the image data, is copied as it is.
    std::vector<uint8_t> head;
    errno = 0;
    if (!ReadJpegHead(source, head))
        return failed(FileResult::Failed(errno));
    // The XMP packet and further EXIF segments may lie beyond the first EXIF segment: the head
    // then reaches to the end of the last of them.
    FileSegments segments;
    errno = 0;
    if (!FindSegmentsInFile(source, segments))
        return failed(FileResult::Failed(errno));
    const size_t headEnd = std::max(segments.Xmp ? segments.Xmp->End : 0, segments.LastExifEnd);
    if (headEnd > head.size() && headEnd <= size_t(size)) {
        const size_t from = head.size();
        head.resize(headEnd);
        const long got = ReadFileAt(source, head.data() + from, head.size() - from, from);
        if (got < 0)
            return failed(FileResult::Failed(errno));
        if (size_t(got) < head.size() - from)
            return failed(FileResult::Failed(EAGAIN, "the photo changed while it was being read"));
    }
    const std::optional<std::vector<uint8_t>> withBlock
        = InsertTagBlock(head, MakeTagBlock(cellNote, photoNote, cellId));
    if (!withBlock)
        return finish(TagOutcome::NotTaggable, NotTaggableReason(head));
    bool unreadable = false;
    std::optional<std::vector<uint8_t>> tagged
        = InsertXmpTag(*withBlock, cellId, cellNote, photoNote, &unreadable);
    if (!tagged)
        return finish(TagOutcome::NotTaggable, "no room for the XMP packet of the notes");
    // Without our packet the notes are what the block makes of them.
    result.NotesAltered
        = unreadable && (BlockFormOf(cellNote) != cellNote || BlockFormOf(photoNote) != photoNote);
    return TaggedHead { std::move(*tagged), head.size() };
}

// Writes `head` (when given) and then the bytes of `source` from where the head ends up to
// `before`'s size to `out`; fails when the source changed meanwhile.
FileResult WriteTagged(int out, const TaggedHead* head, int source, const struct stat& before)
{
    if (head)
        if (const int err = WriteAll(out, head->Bytes.data(), head->Bytes.size()))
            return FileResult::Failed(err);
    if (FileResult copied = CopyRest(source, off_t(head ? head->Replaces : 0), before.st_size, out); !copied)
        return copied;
    struct stat after { };
    if (::fstat(source, &after) != 0)
        return FileResult::Failed(errno);
    if (!SameFile(before, after))
        return FileResult::Failed(EAGAIN, "the photo changed while it was being read");
    return FileResult::Ok();
}

} // namespace

TagWriteResult WriteTagBlock(const std::string& cellNote, const std::string& photoNote,
    const std::string& cellId, const std::string& sourcePath, const std::string& targetPath,
    Durability durability)
{
    TagWriteResult result;
    result.Path = targetPath;
    const auto failed = [&](const FileResult& why) {
        result.Outcome = TagOutcome::Failed;
        result.Reason = why.Reason;
        result.Error = why.Error;
        return result;
    };
    if (!HasJpegExtension(sourcePath)) {
        result.Outcome = TagOutcome::NotTaggable;
        result.Reason = "not a .jpg or .jpeg file";
        return result;
    }

    // In place (the callers' case), the photo is read from the descriptor that the writer opened
    // and later replaces, never looked up by its path again.
    AtomicFileOptions options { LinkRule::Refuse, 0600, durability };
    OpenedFile separate;
    if (sourcePath != targetPath) {
        separate = OpenRegularFile(sourcePath);
        if (!separate)
            return failed(
                FileResult::Failed(separate.NotRegular ? EINVAL : separate.Error, separate.Reason()));
        struct stat st { };
        if (::fstat(separate.Fd.get(), &st) == 0)
            options.NewMode = st.st_mode & 0777;
    }
    AtomicFile target(targetPath, options);
    if (!target.Status())
        return failed(target.Status());
    if (sourcePath == targetPath && !target.Exists())
        return failed(FileResult::Failed(ENOENT));
    const int source = sourcePath == targetPath ? target.Fd() : separate.Fd.get();

    struct stat before { };
    if (::fstat(source, &before) != 0)
        return failed(FileResult::Failed(errno));
    const std::optional<TaggedHead> head
        = MakeTaggedHead(source, before.st_size, cellNote, photoNote, cellId, result);
    if (!head)
        return result;
    const FileResult written
        = target.Replace([&](int out) { return WriteTagged(out, &*head, source, before); });
    if (!written)
        return failed(written);
    result.Outcome = TagOutcome::Written;
    return result;
}

TaggedCopy WriteTaggedCopy(const std::string& cellNote, const std::string& photoNote,
    const std::string& cellId, const std::string& source, int target, const std::string& targetPath,
    bool flush)
{
    TaggedCopy made;
    made.Tag.Path = targetPath;
    const auto failed = [&](int error, std::string reason = {}) {
        made.Copy.Error = error;
        made.Tag.Outcome = TagOutcome::Failed;
        made.Tag.Error = error;
        made.Tag.Reason = reason.empty() ? made.Copy.Reason() : std::move(reason);
        return made;
    };
    const OpenedFile in = OpenRegularFile(source);
    if (!in) {
        made.Copy.NotRegular = in.NotRegular;
        return failed(in.Error);
    }
    struct stat before { };
    if (::fstat(in.Fd.get(), &before) != 0)
        return failed(errno);
    std::optional<TaggedHead> head;
    if (HasJpegExtension(targetPath)) {
        head = MakeTaggedHead(in.Fd.get(), before.st_size, cellNote, photoNote, cellId, made.Tag);
        if (!head && made.Tag.Outcome == TagOutcome::Failed)
            return failed(made.Tag.Error, made.Tag.Reason);
    } else {
        made.Tag.Outcome = TagOutcome::NotTaggable;
        made.Tag.Reason = "not a .jpg or .jpeg file";
    }
    const FileResult written = WriteTagged(target, head ? &*head : nullptr, in.Fd.get(), before);
    if (!written)
        return failed(written.Error, written.Reason);
    if (flush && ::fsync(target) != 0)
        return failed(errno);
    if (head)
        made.Tag.Outcome = TagOutcome::Written;
    return made;
}

std::optional<std::vector<uint8_t>> TagJpeg(std::span<const uint8_t> jpeg, std::string_view cellNote,
    std::string_view photoNote, std::string_view cellId)
{
    const std::optional<std::vector<uint8_t>> withBlock
        = InsertTagBlock(jpeg, MakeTagBlock(cellNote, photoNote, cellId));
    if (!withBlock)
        return std::nullopt;
    return InsertXmpTag(*withBlock, cellId, cellNote, photoNote);
}

std::optional<TagFields> ReadPhotoTag(const std::string& path, const TExif& exif)
{
    if (!exif.Valid)
        return std::nullopt;
    const OpenedFile file = OpenRegularFile(path);
    if (!file)
        return ParseTagBlock(exif.ImageDescription);
    return ReadPhotoTag(file.Fd.get(), exif);
}

std::optional<TagFields> ReadPhotoTag(int fd, const TExif& exif)
{
    std::optional<TagFields> tag = exif.Valid ? ParseTagBlock(exif.ImageDescription) : std::nullopt;
    if (!tag)
        return tag;
    FileSegments segments;
    if (!FindSegmentsInFile(fd, segments) || !segments.Xmp)
        return tag;
    const std::optional<JpegSegment>& xmp = segments.Xmp;
    std::vector<uint8_t> segment(xmp->End - xmp->Start);
    if (ReadFileAt(fd, segment.data(), segment.size(), xmp->Start) != long(segment.size()))
        return tag; // a cut-off packet: the block's notes
    const std::optional<XmpTag> x
        = ParseXmp(XmpPacketOf(segment, JpegSegment { 0, segment.size(), kMarkerApp1, false, true }));
    if (x && x->Cell == tag->Cell) {
        if (x->CellNote)
            tag->CellNote = *x->CellNote;
        if (x->PhotoNote)
            tag->PhotoNote = *x->PhotoNote;
    }
    return tag;
}
