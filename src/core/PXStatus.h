#pragma once

// Status codes: every operation that can fail answers a plain int, 0 for success. Codes are
// grouped by the area that raises them; each area keeps its own block of numbers.
namespace Parvix::Status {

// Shared by every area.
inline constexpr int Ok = 0;
inline constexpr int Failure = 1;
inline constexpr int InvalidArgument = 2;
inline constexpr int OutOfRange = 3;
inline constexpr int NullPointer = 7;
inline constexpr int NoMemory = 8;

// Base utilities (3001-3100): null arguments, locks, files, paths, URLs, locale.
inline constexpr int NullArgument = 3001;
inline constexpr int CriticalSectionState = 3010;
inline constexpr int MutexWaitFailed = 3021;
inline constexpr int MutexReleaseFailed = 3022;
// Files and paths.
inline constexpr int FileRemoveFailed = 3030;
// A file cannot be replaced: its temporary cannot be made, or cannot be renamed into its place.
inline constexpr int FileReplaceFailed = 3031;
inline constexpr int DirectoryCreateFailed = 3032;
inline constexpr int LocaleSwitchFailed = 3100;

// Image model (50001-50029).
inline constexpr int UnsupportedSampleSize = 50001;
inline constexpr int UnsupportedValue = 50003;
inline constexpr int RowTableNoMemory = 50008;
inline constexpr int NoOutputBuffer = 50010;
inline constexpr int EmptyStripWindow = 50012;
inline constexpr int SceneNotValid = 50013;
inline constexpr int SceneBeforeImage = 50014;
inline constexpr int MagnificationNotReadable = 50015;
inline constexpr int SampleTypesDiffer = 50016;
inline constexpr int ColorSchemesDiffer = 50017;
inline constexpr int BandCountsDiffer = 50018;
inline constexpr int BufferTooSmall = 50027;

// Image properties kept in metadata: an entry of the wrong value type, of the wrong dimensions
// (or contradicting the image), or of the wrong shape.
inline constexpr int MetadataWrongValueType = 50021;
inline constexpr int MetadataWrongDimensions = 50028;
inline constexpr int MetadataWrongShape = 50029;

} // namespace Parvix::Status

// Writers and world files.
namespace Parvix::Status {
inline constexpr int StreamOutputNotSupported = 50002;
inline constexpr int OutputNotOpened = 50004;
inline constexpr int WorldFileNotWritten = 50005;
inline constexpr int WorldFileNotRead = 50006;
inline constexpr int NoOutput = 50011;
} // namespace Parvix::Status

// Streams (145003-145013).
namespace Parvix::Status {
inline constexpr int StreamNotSetUp = 145003;
inline constexpr int StreamArgument = 145011;
inline constexpr int StreamState = 145012;
inline constexpr int StreamNoMemory = 145013;
} // namespace Parvix::Status

// Metadata database, record streams and image-property entries (50501-50507).
namespace Parvix::Status {
inline constexpr int MetadataNullEntry = 50501;
inline constexpr int MetadataNotFound = 50503;
inline constexpr int MetadataDuplicateName = 50504;
inline constexpr int MetadataMalformed = 50505;
inline constexpr int MetadataNotVector = 50507;
} // namespace Parvix::Status

// Job pool (51505-51506).
namespace Parvix::Status {
// The pool's workers could not be started; nothing is left running.
inline constexpr int JobPoolStartFailed = 51505;
// The pool is stopping or stopped (or its start failed): it takes no jobs and no removals.
inline constexpr int JobPoolStopping = 51506;
} // namespace Parvix::Status

// Pixel cache and its jobs (51501-51516).
namespace Parvix::Status {
// The cache is shutting down: reads its jobs make stop at their next interrupt check.
inline constexpr int CacheShuttingDown = 51501;
// The load job found no pending tile (or, with a progressive source, none with new data).
inline constexpr int CacheNoTileToLoad = 51502;
// A pipeline object (such as the cache's resampler) could not be made.
inline constexpr int PipelineObjectNotMade = 51503;
inline constexpr int CacheLoadRunning = 51507;
inline constexpr int CacheDownloadRunning = 51508;
inline constexpr int CacheNoDownloadRegion = 51509;
// An exception other than the engine's own ended a load job.
inline constexpr int CacheLoadException = 51516;
} // namespace Parvix::Status

// Sample-type and range filters (50201, 50204, 50217).
namespace Parvix::Status {
// A filter met a stage whose sample type it does not handle, or whose bands differ in type.
inline constexpr int FilterUnsupportedSampleType = 50201;
// A range mapping met a source or target band type outside the ones it converts.
inline constexpr int RangeUnsupportedSampleType = 50204;
// A target range whose maximum is not above its minimum.
inline constexpr int RangeTargetEmpty = 50217;
} // namespace Parvix::Status

// A filter has no resampler for its layout and kind, or no stage to take its bands from.
namespace Parvix::Status {
inline constexpr int FilterNoResamplerOrStage = 50203;
} // namespace Parvix::Status

// Band select filter (4, 50231).
namespace Parvix::Status {
// bandMap or setBandMap on a filter whose map does not take its bands from exactly one stage.
inline constexpr int BandMapNotSingleStage = 4;
// A map entry names a band at or above its stage's band count.
inline constexpr int BandSelectBandOutOfRange = 50231;
} // namespace Parvix::Status

// Multi-resolution filter (50232).
namespace Parvix::Status {
// The scene lies outside the image at its magnification, or a size there cannot be had.
inline constexpr int SceneMapsToNothing = 50232;
} // namespace Parvix::Status

// Colour conversion and the colour transformer (4, 50202, 50239); a sample type other than
// UInt8, UInt16 and Float32 is FilterUnsupportedSampleType.
namespace Parvix::Status {
// No converter for that pair of colour models (two equal models included).
inline constexpr int ColorNoConverter = 50202;
// A colour transformer's strip arrived without the read having begun.
inline constexpr int ColorReadNotBegun = 4;
// Two samples of a colour transformer's strip name the same band.
inline constexpr int ColorBandRequestedTwice = 50239;
} // namespace Parvix::Status

// WX3/WX4 containers, packets and the packet database (2001-2025).
namespace Parvix::Status {
// A read fell short, a position could not be taken while reading, or a length field claims more
// than the payload or the stream holds.
inline constexpr int WX3ShortRead = 2001;
// A write fell short, or a written size could not be measured.
inline constexpr int WX3ShortWrite = 2002;
// A position could not be taken or sought while patching a length or reserving space.
inline constexpr int WX3PositionFailed = 2004;
// Reserved bits of an image-info header's flags byte are set.
inline constexpr int WX3InfoHeaderFlags = 2005;
// Reserved bits, a version that is not supported, or a record or table that cannot be valid.
inline constexpr int WX3Unsupported = 2006;
// An unknown image, metadata key or packet, or a rectangle outside its level.
inline constexpr int WX3NotFound = 2009;
// A second open, a missing header packet, or a packet type without a class.
inline constexpr int WX3BadState = 2010;
inline constexpr int WX3NoMemory = 2012;
// A packet that cannot be written as an object (plane data, embedded WX2 image, unstorable header).
inline constexpr int WX3NotWritable = 2014;
// A level shift whose result would not fit 32 bits.
inline constexpr int WX3LevelOverflow = 2020;
// Not a failure: the payload is written after every other packet.
inline constexpr int WX3Deferred = 2025;
} // namespace Parvix::Status
