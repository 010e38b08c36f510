/*
 * Turns a numeric status into a short sentence a person can read, followed by the number itself as
 * "(status N)". A status is first checked as an HTTP reply through Status::httpStatusOf. If it is
 * not one, a status whose upper 16 bits are 0x8007 is read as an HTTP-layer error number carried
 * in its low 16 bits. Any other status is looked up by value in sorted tables of fixed phrases.
 * The origin argument lets a file or an image server's reply pick its own phrase for the same
 * failure before the shared table is tried. statusTextInto writes into the caller's buffer without
 * allocating, while statusWords and statusText build a std::string; apart from truncation, both
 * paths give the same text.
 */
#include "core/PXStatusText.h"

#include "core/PXHttpStatus.h"
#include "core/PXStatus.h"
#include "core/PXTextTable.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

namespace Parvix {

namespace {

// Words that several statuses share.
constexpr std::string_view kWX2PartsDisagree =
    "the WX2 image is damaged: its parts do not fit together";
// Shared by the three WX2 statuses about code-block markers, undefined codes and pass lengths, so
// each reads as damage to the coded data rather than to the image's layout.
constexpr std::string_view kWX2CodedDataDamaged = "the WX2 image's coded data is damaged";
// Shared by the three Wvxlet statuses for an unreadable package, a missing section mark and a bad
// section type; a bad signature has its own words because then the reply is not a package at all.
constexpr std::string_view kWvxletMalformed = "the image server's Wvxlet package is malformed";
// The display's filters take 8- and 16-bit integer and 32-bit float samples only.
constexpr std::string_view kSamplesNotShown =
    "the image's samples are of a type this viewer cannot show";

// Sorted by status. Several areas share the small numbers; the words of those are the
// plug-in's, which is what a person opening an image meets. Each names the cause as a person can
// act on it: a file that is not there or not of this kind, truncated or damaged data, a server's
// answer, a limit.
constexpr std::array kWords{
    PXTextEntry{Status::Failure, "the operation failed"},
    PXTextEntry{Status::PluginBadSource, "no usable image source was given"},
    PXTextEntry{Status::PluginNoImage, "the source yields no image"},
    PXTextEntry{Status::PluginRegistry, "the settings cannot be read or written"},
    PXTextEntry{Status::PluginNoViewer, "the viewer could not be set up"},
    PXTextEntry{Status::NoMemory, "out of memory"},
    PXTextEntry{Status::WX3ShortRead, "the Wavix data ends early or is malformed"},
    PXTextEntry{Status::WX3InfoHeaderFlags, "the Wavix data is damaged"},
    PXTextEntry{Status::WX3Unsupported,
                "the Wavix data is of a version this viewer does not read, or is damaged"},
    PXTextEntry{Status::WX3NotFound,
                "the Wavix data refers to an image, record or area it does not hold"},
    PXTextEntry{Status::WX3BadState, "the Wavix data lacks a header it needs"},
    PXTextEntry{Status::LockRecordLocked,
                "the image's locked parts cannot be read without its password"},
    PXTextEntry{Status::WX3NoMemory, "out of memory, or the data is larger than this viewer takes"},
    PXTextEntry{Status::WX3KeyWidthUnsupported,
                "the Wavix data uses a record layout this viewer does not read"},
    PXTextEntry{Status::WvxletForeignReplyMismatch,
                "the image server answered a request for an embedded image with another one"},
    PXTextEntry{Status::WX3ServerError, "the image server answered with an error message"},
    PXTextEntry{Status::WX3LocalCopyMismatch, "the local copy holds another image"},
    PXTextEntry{Status::WX3LevelOverflow, "the Wavix data is damaged: a level's values overflow"},
    PXTextEntry{Status::WX3LevelTooSmall,
                "the Wavix image is 2 samples or less wide or tall at the scale the view needs, "
                "which this viewer does not decode"},
    PXTextEntry{Status::FileReplaceFailed, "the file cannot be replaced"},
    PXTextEntry{Status::FileIsFolder, "it is a folder, not a regular file"},
    PXTextEntry{Status::FileIsFifo, "it is a FIFO, not a regular file"},
    PXTextEntry{Status::FileIsDevice, "it is a device, not a regular file"},
    PXTextEntry{Status::FileIsSocket, "it is a socket, not a regular file"},
    PXTextEntry{Status::UrlNotFile, "the URL does not name a local file"},
    PXTextEntry{Status::UrlMalformedEscape,
                "the URL holds a '%' that is not followed by two hexadecimal digits"},
    PXTextEntry{Status::UrlZeroByte,
                "the URL's file name holds an escaped zero byte (%00), which no file's name can "
                "hold"},
    PXTextEntry{Status::LockNoKey, "the image is locked and no password was given"},
    PXTextEntry{Status::LockWrongPassword, "the password is not correct"},
    PXTextEntry{Status::LockKeyLength, "the image's lock holds a key this viewer cannot use"},
    PXTextEntry{Status::LockNoProvider, "the image is locked in a way this viewer does not open"},
    PXTextEntry{Status::LockKeyRefused, "the image's lock refused the key"},
    PXTextEntry{Status::ImageletFormatUnknown,
                "the image server sends pictures in a format this viewer does not read"},
    PXTextEntry{Status::ReaderFileNotOpened,
                "the file cannot be opened, or is not of the format it claims"},
    PXTextEntry{Status::TiffMissingLayout,
                "the TIFF file is damaged: its palette or its blocks are missing"},
    PXTextEntry{Status::BmpOneBit, "bitmaps of one bit per pixel are not shown"},
    PXTextEntry{Status::BmpLoaderFailed,
                "the bitmap's pixels are encoded in a way this viewer does not decode"},
    PXTextEntry{Status::BmpConversionFailed, "the bitmap cannot be brought to 24 bits per pixel"},
    PXTextEntry{Status::BmpHeaderInvalid, "the bitmap's header is not valid"},
    PXTextEntry{Status::BmpTruncated, "the bitmap file ends before its data does"},
    PXTextEntry{Status::JpegComponentCount,
                "the JPEG image has a number of colour components this viewer does not show"},
    PXTextEntry{Status::JpegDecodeFailed, "the JPEG file is damaged or truncated"},
    PXTextEntry{Status::TiffPhotometricUnsupported,
                "the TIFF image's colour model is not one this viewer reads"},
    PXTextEntry{Status::TiffPlanarUnsupported,
                "the TIFF image's band layout is not one this viewer reads"},
    PXTextEntry{Status::TiffTooManyBits,
                "the TIFF image has more bits per sample than this viewer reads"},
    PXTextEntry{Status::TiffSampleUnsupported,
                "the TIFF image's sample format or bit depth is not one this viewer reads"},
    PXTextEntry{Status::TiffLibraryError, "the TIFF file is damaged or truncated"},
    PXTextEntry{Status::WX2PlaneIndex, kWX2PartsDisagree},
    PXTextEntry{Status::WX2RegionOutside, kWX2PartsDisagree},
    PXTextEntry{Status::WX2LevelBeyond, kWX2PartsDisagree},
    PXTextEntry{Status::WX2CopyShape, kWX2PartsDisagree},
    PXTextEntry{Status::WX2MergeBands, kWX2PartsDisagree},
    PXTextEntry{Status::WX2MergeShape, kWX2PartsDisagree},
    PXTextEntry{Status::WX2MergeLeaf, kWX2PartsDisagree},
    PXTextEntry{Status::WX2RemainderBands, kWX2PartsDisagree},
    PXTextEntry{Status::WX2RemainderShape, kWX2PartsDisagree},
    PXTextEntry{Status::WX2PlaneMismatch, kWX2PartsDisagree},
    PXTextEntry{Status::WX2CopyOutside, kWX2PartsDisagree},
    PXTextEntry{Status::WX2CopyPlanes, kWX2PartsDisagree},
    PXTextEntry{Status::WX2CodeBlockMarker, kWX2CodedDataDamaged},
    PXTextEntry{Status::WX2UndefinedCode, kWX2CodedDataDamaged},
    PXTextEntry{Status::WX2CopyLeaf, kWX2PartsDisagree},
    PXTextEntry{Status::WX2LowColumns, kWX2PartsDisagree},
    PXTextEntry{Status::WX2LowWidths, kWX2PartsDisagree},
    PXTextEntry{Status::WX2HighColumns, kWX2PartsDisagree},
    PXTextEntry{Status::WX2HighWidths, kWX2PartsDisagree},
    PXTextEntry{Status::WX2PassLengths, kWX2CodedDataDamaged},
    PXTextEntry{Status::WX2ShortRead, "the WX2 data ends early or is malformed"},
    PXTextEntry{Status::WX2SeekFailed,
                "the WX2 image is truncated or damaged: a part it points to cannot be reached"},
    PXTextEntry{Status::WX2BadMagic, "the data is not a WX2 image"},
    PXTextEntry{Status::WX2BadHeader,
                "the WX2 image's header is damaged, or of a version this viewer does not read"},
    PXTextEntry{Status::WX2BadSection, "the WX2 image is damaged: a section of it is not valid"},
    PXTextEntry{Status::WX2DecoderFailed, "the WX2 image could not be decoded"},
    PXTextEntry{Status::WX2ExtentOverflow, "the WX2 image's header gives sizes that cannot be"},
    PXTextEntry{Status::WX2NoMemory, "out of memory"},
    PXTextEntry{Status::WvxletPackageUnreadable, kWvxletMalformed},
    PXTextEntry{Status::WvxletBadSignature, "the image server's reply is not a Wvxlet package"},
    PXTextEntry{Status::WvxletNoSectionMark, kWvxletMalformed},
    PXTextEntry{Status::WvxletBadSectionType, kWvxletMalformed},
    PXTextEntry{Status::OutputNotOpened, "the file cannot be written there"},
    PXTextEntry{Status::WorldFileNotWritten, "the world file cannot be written"},
    PXTextEntry{Status::WorldFileNotRead,
                "the world file cannot be read as one: it cannot be opened, or does not begin "
                "with six numbers"},
    PXTextEntry{Status::SampleTypesDiffer,
                "the images to be shown together differ in their sample types"},
    PXTextEntry{Status::ColorSchemesDiffer,
                "the images to be shown together differ in their colour schemes"},
    PXTextEntry{Status::BandCountsDiffer,
                "the images to be shown together differ in their numbers of bands"},
    PXTextEntry{Status::FilterUnsupportedSampleType, kSamplesNotShown},
    PXTextEntry{Status::RangeUnsupportedSampleType, kSamplesNotShown},
    PXTextEntry{Status::SceneLevelTooLarge,
                "the image is too large to show this small: it has too few reduced levels"},
    PXTextEntry{Status::GdalReadFailed, "the image data cannot be read"},
    PXTextEntry{Status::GdalColorUnsupported,
                "the image's colour interpretation is not one this viewer shows"},
    PXTextEntry{Status::GdalPaletteMissing, "the palette image has no usable colour table"},
    PXTextEntry{Status::GdalTypeUnsupported, "the image's data type is not one this viewer reads"},
    PXTextEntry{Status::GdalBandTypesDiffer, "the image's bands differ in their data types"},
    PXTextEntry{Status::PrintCancelled, "printing was cancelled"},
    PXTextEntry{Status::WavixBadBandCount,
                "the Wavix image has a number of bands this viewer does not show"},
    PXTextEntry{Status::WavixBadSampleType,
                "the Wavix image's sample type is not one this viewer reads"},
    PXTextEntry{Status::WavixMetadataUnreachable,
                "the Wavix file's metadata cannot be reached: the file is truncated or damaged"},
    PXTextEntry{Status::WavixShortStream,
                "the file is not a Wavix image, or ends before its header does"},
    PXTextEntry{Status::WavixDatabaseException,
                "the Wavix file's list of images cannot be read: it is damaged"},
    PXTextEntry{Status::WavixBadImageKind,
                "the Wavix file holds an image of a kind this viewer does not read"},
    PXTextEntry{Status::WavixFileUnopenable, "the file cannot be opened"},
    PXTextEntry{Status::WavixUnknownGeneration, "the Wavix file is of an unknown generation"},
    PXTextEntry{Status::WavixNotRaster, "the file holds LiDAR data, not an image"},
    PXTextEntry{Status::JP2TooManyComponents,
                "the JPEG 2000 image has more components than this viewer reads"},
    PXTextEntry{Status::JP2TooManyBits, "the JPEG 2000 image has more than 16 bits per sample"},
    PXTextEntry{Status::JP2KitException, "the JPEG 2000 codestream could not be decoded"},
    PXTextEntry{Status::JP2KitError, "the JPEG 2000 codestream is damaged or cannot be decoded"},
    PXTextEntry{Status::JP2DecodeOverBudget,
                "the JPEG 2000 image needs more memory to decode than the decodes may take "
                "(the DecodeMemoryLimitMB setting)"},
    PXTextEntry{Status::JP2ClaimUnbacked,
                "the JPEG 2000 file is damaged or implausible: its header claims an image far "
                "larger than its data holds"},
    PXTextEntry{Status::JP2BoxNotRead, "a box of the JPEG 2000 file is damaged or cut short"},
    PXTextEntry{Status::JP2ProgressionOrder,
                "the JPEG 2000 codestream is damaged: its progression order does not exist"},
    PXTextEntry{Status::JP2ComponentsDiffer,
                "the JPEG 2000 image's components differ in depth, position or size, which this "
                "viewer does not show"},
    PXTextEntry{Status::JPIPEventNotCreated, "the JPIP download could not be set up"},
    PXTextEntry{Status::JP2FileMissing, "the JPEG 2000 file does not exist"},
    PXTextEntry{Status::JP2FileNotOpened, "the JPEG 2000 file cannot be opened"},
    PXTextEntry{Status::JP2NotJpeg2000,
                "the file is no JPEG 2000 image, or it is truncated or damaged"},
    PXTextEntry{Status::JP2NoCodestream, "the JPEG 2000 file holds no image codestream"},
    PXTextEntry{Status::JPIPNotAlive,
                "the JPIP server opened no session, or stopped before it sent the image's headers"},
    PXTextEntry{Status::JPIPWindowCutShort,
                "the JPIP server sent only part of the view asked for, and not the rest"},
    PXTextEntry{Status::JPIPNoServer,
                "the JPIP URL names no server: a JPIP URL is jpip://SERVER/PATH"},
    PXTextEntry{Status::JP2MsigNotParsed, "the JPEG 2000 file's MSIG metadata is damaged"},
    PXTextEntry{Status::TiffDirectoryTruncated,
                "the TIFF file is truncated: a part it points to lies beyond its end"},
    PXTextEntry{Status::GeoSystemNamesFile,
                "the image's coordinate system is not used: it names a file to open"},
    PXTextEntry{Status::PipelineObjectNotMade, "a part of the viewer could not be made"},
    PXTextEntry{Status::JobPoolStartFailed,
                "the viewer's worker threads could not be started: memory or the system's threads "
                "ran out"},
    PXTextEntry{Status::JPIPWaitFailed, "waiting for the JPIP download failed"},
    PXTextEntry{Status::JPIPConnectionLost, "the connection to the JPIP server was lost"},
    PXTextEntry{Status::CacheLoadException, "reading a part of the image failed unexpectedly"},
    PXTextEntry{Status::JPIPReplyUnreadable, "the JPIP server's reply is empty or malformed"},
    PXTextEntry{Status::ImageFormatUnknown, "the file is of no format this viewer reads"},
    PXTextEntry{Status::ImageFileMissing, "there is no file by that name"},
    PXTextEntry{Status::ImageFileNotRegular,
                "that is a folder or other non-file, not an image file"},
    PXTextEntry{Status::ImageFilePermission, "the file may not be read (permission denied)"},
    PXTextEntry{Status::ImageFileEmpty, "the file is empty"},
    PXTextEntry{Status::PluginOpenWaitRanOut,
                "the open was still under way when the wait for it ran out"},
};

// Compilation fails here if an entry is added out of status order, so kWords cannot silently fall
// out of the sorted order it is kept in.
static_assert(isSortedByKey(kWords));

// Where a file and an image server's reply differ in what the same failure means.
constexpr std::array kFileWords{
    PXTextEntry{Status::WX3ShortRead, "the Wavix file is truncated or damaged"},
    PXTextEntry{Status::WX3InfoHeaderFlags, "the Wavix file is truncated or damaged"},
    PXTextEntry{Status::WX3Unsupported,
                "the Wavix file is damaged, or of a version this viewer does not read"},
    PXTextEntry{
        Status::WX3NotFound,
        "the Wavix file is damaged: it refers to an image, record or area it does not hold"},
    PXTextEntry{Status::WX3BadState, "the Wavix file is damaged: a header it needs is missing"},
    PXTextEntry{Status::WX2ShortRead, "the WX2 image is truncated or damaged"},
};

// The same order check for the file overrides; each of these statuses also has an entry in kWords,
// which is used for every origin other than File.
static_assert(isSortedByKey(kFileWords));

// Overrides used only when the origin is Server. OutOfRange has an entry only here, so with any
// other origin it falls through kWords to "the operation failed". WavixDatabaseException has no
// file override, so for a file it keeps its kWords phrase.
constexpr std::array kServerWords{
    // An image index past those the server's reply lists.
    PXTextEntry{Status::OutOfRange, "the image server's reply holds no image"},
    PXTextEntry{Status::WX3ShortRead, "the image server's reply is malformed"},
    PXTextEntry{Status::WX3InfoHeaderFlags,
                "the image server's reply is not a Wavix message stream, or is malformed"},
    PXTextEntry{Status::WX3Unsupported,
                "the image server's reply is of a version this viewer does not read, or is "
                "malformed"},
    PXTextEntry{Status::WX3NotFound, "the image server's reply does not answer the request"},
    PXTextEntry{Status::WX3BadState, "the image server's reply lacks a header the image needs"},
    PXTextEntry{Status::WX3NoMemory,
                "the image server's reply is larger than this viewer takes, or memory ran out"},
    PXTextEntry{Status::WX2ShortRead, "the image server's WX2 data is malformed"},
    PXTextEntry{Status::WavixDatabaseException,
                "the image server's description of the image is malformed"},
};

// Keeps the server overrides in status order, as the other tables are.
static_assert(isSortedByKey(kServerWords));

// The HTTP layer's failures, by their WinINet or Win32 number.
constexpr std::array kHttpWords{
    PXTextEntry{8, "out of memory"},
    PXTextEntry{29, "the download could not be written to the disk"},
    PXTextEntry{112, "the disk is full"},
    PXTextEntry{206, "the URL is longer than 512 KiB, the most a request may carry"},
    PXTextEntry{223, "the download is larger than its size limit"},
    PXTextEntry{1460, "the download took longer than its time limit"},
    PXTextEntry{12002, "the server did not answer in time"},
    PXTextEntry{12004, "the download failed inside the HTTP layer"},
    PXTextEntry{12005, "the URL is not valid"},
    PXTextEntry{12006, "the URL's scheme is not http or https"},
    PXTextEntry{12007, "the server's name could not be resolved"},
    PXTextEntry{12014, "the server refused the user name or password"},
    PXTextEntry{12017, "the download was cancelled"},
    PXTextEntry{12029, "the server cannot be reached"},
    PXTextEntry{12030, "the connection was cut off"},
    PXTextEntry{12031, "the server reset the connection"},
    PXTextEntry{12032, "the server asked for the request again"},
    PXTextEntry{12045, "the server's certificate is not trusted"},
    PXTextEntry{12152, "the server's reply is not valid"},
    PXTextEntry{12156, "the server redirected to a URL that is not followed"},
    PXTextEntry{12157, "the secure connection to the server failed"},
    PXTextEntry{12158, "no download is made without the download cache folder "
                       "($XDG_CACHE_HOME/tellura, else ~/.cache/tellura), which could not be "
                       "made or is not this user's alone: a link, another user's, or writable by "
                       "others"},
};

// Keeps the HTTP-layer table sorted by its small error number. wordsOf looks that number up here
// after taking the low 16 bits of the status.
static_assert(isSortedByKey(kHttpWords));

// The reason phrases of the replies a server most often refuses a resource with.
constexpr std::array kHttpReasons{
    PXTextEntry{400, "Bad Request"},
    PXTextEntry{401, "Unauthorized"},
    PXTextEntry{403, "Forbidden"},
    PXTextEntry{404, "Not Found"},
    PXTextEntry{405, "Method Not Allowed"},
    PXTextEntry{408, "Request Timeout"},
    PXTextEntry{410, "Gone"},
    PXTextEntry{429, "Too Many Requests"},
    PXTextEntry{500, "Internal Server Error"},
    PXTextEntry{501, "Not Implemented"},
    PXTextEntry{502, "Bad Gateway"},
    PXTextEntry{503, "Service Unavailable"},
    PXTextEntry{504, "Gateway Timeout"},
};

// Keeps the reason phrases sorted by HTTP code; both httpWords and statusTextInto look codes up
// here.
static_assert(isSortedByKey(kHttpReasons));

// Builds the words for an HTTP reply, adding the reason phrase only when kHttpReasons holds the
// code.
std::string httpWords(long status) {
    // The code is printed in decimal, so 404 reads "HTTP 404" and not as the packed status value.
    std::string words = "the server answered HTTP " + std::to_string(status);
    // An empty result is taken to mean the code is not in the table. For example, 418 gives just
    // "the server answered HTTP 418", and 404 gives "the server answered HTTP 404 Not Found".
    if (const std::string_view reason = findText(kHttpReasons, int(status)); !reason.empty())
        words.append(" ").append(reason);
    // The result has no "(status …)" suffix; statusText adds it.
    return words;
}

// Picks the fixed phrase for a status that is not an HTTP reply. An HTTP-layer error is tried
// first, then the origin's override table, then kWords. The result never comes back empty, because
// each path ends in a generic phrase.
std::string_view wordsOf(int status, PXStatusOrigin origin) {
    // The cast to unsigned makes the shift logical, so a negative int status compares its real top
    // 16 bits with 0x8007 and not a sign-extended value.
    if (static_cast<unsigned>(status) >> 16 == 0x8007u) {
        // Keeps only the low 16 bits. For example, 0x80070070 yields 0x70, which is 112, and maps
        // to "the disk is full".
        const int error = status & 0xFFFF;
        // The origin plays no part for these errors; the HTTP layer's phrases are the same for
        // files and servers.
        const std::string_view words = findText(kHttpWords, error);
        // A number missing from kHttpWords, such as the one in 0x8007FFFF, still reads as a
        // download failure rather than as the generic operation failure.
        return words.empty() ? "the download failed" : words;
    }
    // Starts empty, so an origin with no override table goes straight to the kWords lookup below.
    std::string_view words;
    // For example, WX3ShortRead gives "the Wavix file is truncated or damaged" for File, "the
    // image server's reply is malformed" for Server, and the kWords phrase for any other origin.
    if (origin == PXStatusOrigin::File)
        words = findText(kFileWords, status);
    else if (origin == PXStatusOrigin::Server)
        words = findText(kServerWords, status);
    // A status missing from the override table falls back to the shared phrase; overrides replace
    // it only where they have an entry.
    if (words.empty())
        words = findText(kWords, status);
    // Any status found in no table, including an unknown one, gets this generic phrase.
    return words.empty() ? "the operation failed" : words;
}

} // namespace

namespace {

// The number statusText shows, into `number`.
void statusNumber(int status, char (&number)[32]) {
    // HTTP-layer and HTTP-reply statuses are packed values whose bits matter, so they are shown as
    // eight hex digits, for example 0x80070070. Any other status prints in signed decimal. The
    // 32-byte buffer holds either form with room to spare, since a decimal int needs at most 11
    // characters plus the terminator.
    if (static_cast<unsigned>(status) >> 16 == 0x8007u || Status::httpStatusOf(status) != 0)
        std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(status));
    else
        std::snprintf(number, sizeof number, "%d", status);
}

} // namespace

// Writes the same text as statusText into the caller's buffer and returns a view of it. When the
// buffer is too small, the text is cut short, and both the buffer and the view end at the cut.
std::string_view statusTextInto(std::span<char> buffer, int status, PXStatusOrigin origin) {
    // An empty span has no room even for snprintf's terminator, so it yields an empty view and
    // writes nothing.
    if (buffer.empty())
        return {};
    // Must be at least as large as the array type statusNumber takes, which fixes it at 32.
    char number[32];
    statusNumber(status, number);
    // This is checked before anything else, so an HTTP reply never reaches the origin tables and
    // origin has no effect on it.
    const long http = Status::httpStatusOf(status);
    // For an HTTP reply, only the reason phrase is needed here, because the format below writes
    // the "the server answered HTTP" prefix itself, as httpWords does.
    const std::string_view words =
        http != 0 ? findText(kHttpReasons, int(http)) : wordsOf(status, origin);
    // Both formats mirror what statusText(statusWords(...)) builds, so changing one requires
    // changing the other. "%.*s" is used because a string_view need not end in a terminator. The
    // space before the phrase is left out when kHttpReasons has no entry.
    const int written =
        http != 0 ? std::snprintf(buffer.data(), buffer.size(),
                                  "the server answered HTTP %ld%s%.*s (status %s)", http,
                                  words.empty() ? "" : " ", int(words.size()), words.data(), number)
                  : std::snprintf(buffer.data(), buffer.size(), "%.*s (status %s)",
                                  int(words.size()), words.data(), number);
    // snprintf returns the length the full text would have had, so it is capped at size-1, the
    // characters actually stored before the terminator. A negative return, meaning failure,
    // becomes 0. For example, a 16-byte buffer and a 40-character text give written 40 and a view
    // of 15 characters.
    return {buffer.data(), std::min(std::size_t(std::max(written, 0)), buffer.size() - 1)};
}

// Appends the status number to words the caller supplies, so a caller can show its own sentence
// with the same number format as the built-in texts.
std::string statusText(std::string_view words, int status) {
    char number[32];
    // statusNumber uses the same hex-or-decimal choice as statusTextInto, so both forms print a
    // given status the same way.
    statusNumber(status, number);
    std::string text(words);
    // The words are not checked, so empty words give just " (status N)" with a leading space.
    text.append(" (status ").append(number).append(")");
    return text;
}

// Gives the sentence without the number. An HTTP reply is formatted from its code, and any other
// status gets its fixed phrase for the origin; the result is never empty.
std::string statusWords(int status, PXStatusOrigin origin) {
    const long http = Status::httpStatusOf(status);
    // The string is built from the string_view returned by wordsOf, so the result owns its
    // characters.
    return http != 0 ? httpWords(http) : std::string(wordsOf(status, origin));
}

// Gives the full text: the same words statusWords returns, followed by the status number, for
// example "the disk is full (status 0x80070070)".
std::string statusText(int status, PXStatusOrigin origin) {
    return statusText(statusWords(status, origin), status);
}

} // namespace Parvix
