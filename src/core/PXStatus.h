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
// A file to read is no regular file, once links are followed: what stands in its place.
inline constexpr int FileIsFolder = 3033;
inline constexpr int FileIsFifo = 3034;
inline constexpr int FileIsDevice = 3035;
inline constexpr int FileIsSocket = 3036;
constexpr bool isNotRegularFile(int status) {
    return status >= FileIsFolder && status <= FileIsSocket;
}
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
// A world file that is a regular file but cannot be opened, or does not begin with six numbers.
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

// Multi-resolution filter (50232, 50233).
namespace Parvix::Status {
// The scene lies outside the image at its magnification, or a size there cannot be had.
inline constexpr int SceneMapsToNothing = 50232;
// The rows a scene needs of the image's nearest level are wider than a strip may be: the image
// has no level small enough to be shown that small.
inline constexpr int SceneLevelTooLarge = 50233;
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

// URLs, whole-resource download and the image-server connection (3050-3052, 0x8007xxxx).
namespace Parvix::Status {
// An absolute URL whose scheme is not "file" has no local path.
inline constexpr int UrlNotFile = 3050;
// A '%' of a URL is not followed by two hexadecimal digits.
inline constexpr int UrlMalformedEscape = 3051;
// A file URL whose name holds an escaped zero byte ("%00"), which no file's name can hold.
inline constexpr int UrlZeroByte = 3052;
// A failure of the HTTP layer: its Win32/WinINet error number e as 0x80070000 plus the low 16
// bits of e; 0 and negative numbers pass unchanged.
constexpr int fromWin32Error(int error) {
    return error > 0 ? static_cast<int>(0x80070000u | (static_cast<unsigned>(error) & 0xFFFFu))
                     : error;
}
} // namespace Parvix::Status

// Viewers (3, 51513).
namespace Parvix::Status {
// A background pixel of another sample type than the viewer shows, or with fewer bands.
inline constexpr int BackgroundPixelMismatch = 3;
// A view must be resampled and the viewer has no resampler.
inline constexpr int ViewerNoResampler = 51513;
} // namespace Parvix::Status

// Mosaic and its footprint index (50203, 50206, 50207, 50216, 50218).
namespace Parvix::Status {
// The images of a mosaic do not share the sign of their resolutions, or (unless different
// resolutions are allowed) their resolution, in x and in y.
inline constexpr int MosaicXResolutionDiffers = 50206;
inline constexpr int MosaicYResolutionDiffers = 50207;
// The footprint index cannot make a new root.
inline constexpr int RTreeNoRoot = 50216;
// A georeferencing value cannot place an image: a resolution that is zero, not finite or too
// small, or a grid more than 2^31 pixels a side.
inline constexpr int MosaicGridInvalid = 50218;
} // namespace Parvix::Status

// Georeferencing over GDAL and libgeotiff (51301-51313).
namespace Parvix::Status {
// A TIFF header or directory ends early, or one of its offsets cannot be reached.
inline constexpr int TiffDirectoryTruncated = 51301;
// The text names no coordinate system this system resolves.
inline constexpr int GeoUserInputInvalid = 51304;
// The EPSG code has no valid definition.
inline constexpr int GeoEpsgCodeInvalid = 51305;
// The GDAL_DATA option is set and names no existing folder.
inline constexpr int GeoGdalDataNotSet = 51306;
// The PROJSO option is set and names no existing path.
inline constexpr int GeoProjLibraryNotSet = 51307;
// No reprojection to WGS 84 or to the UTM zone could be made.
inline constexpr int GeoNoTransformer = 51310;
// A point could not be transformed.
inline constexpr int GeoTransformFailed = 51311;
// The WKT cannot be read, has no name, or has no usable EPSG definition.
inline constexpr int GeoWktUnusable = 51312;
// Coordinate-system text from outside names a file for the projection library to open (a grid or
// init file): it is not used, and the image shows without it.
inline constexpr int GeoSystemNamesFile = 51313;
} // namespace Parvix::Status

// Readers of TIFF and BMP files and the older image interface (7006-7349, 50301-50307).
namespace Parvix::Status {
// The older image has no row operation of that form (float, 16-bit, 8-bit).
inline constexpr int OldImageNoFloatRows = 7006;
inline constexpr int OldImageNo16BitRows = 7007;
inline constexpr int OldImageNo8BitRows = 7008;
// The file cannot be opened, or is not a file of the format the reader understands.
inline constexpr int ReaderFileNotOpened = 7012;
// A TIFF palette without its colour map, or a block of zero width or height.
inline constexpr int TiffMissingLayout = 7014;
// A bitmap of one bit per pixel.
inline constexpr int BmpOneBit = 7120;
// A bitmap whose pixel encoding the loader does not decode.
inline constexpr int BmpLoaderFailed = 7121;
// The bitmap cannot be brought to 24 bits per pixel.
inline constexpr int BmpConversionFailed = 7122;
// The bitmap's headers hold what no bitmap has: a header size, dimensions, bit count, palette
// count or offset to the pixels that cannot be.
inline constexpr int BmpHeaderInvalid = 7123;
// The file ends before the headers, palette or pixels it announces.
inline constexpr int BmpTruncated = 7124;
inline constexpr int TiffPhotometricUnsupported = 7339;
inline constexpr int TiffPlanarUnsupported = 7340;
inline constexpr int TiffTooManyBits = 7341;
// A sample format, bit depth or photometric inversion the reader does not handle.
inline constexpr int TiffSampleUnsupported = 7346;
// libtiff reported an error, or the file's sizes do not hold together (blocks that overflow,
// byte counts beyond the file's end).
inline constexpr int TiffLibraryError = 7349;
// An exception other than the engine's own while an older image loads or hands out rows.
inline constexpr int OldImageLoadException = 50301;
inline constexpr int OldImageNoRowType = 50302;
inline constexpr int OldImageReadException = 50304;
// The strip's row buffer cannot grow.
inline constexpr int OldImageBufferNotGrown = 50307;
} // namespace Parvix::Status

// JPEG, GDAL and PNG readers (3, 7251, 7252, 50310, 50312-50315; 7012 is ReaderFileNotOpened).
namespace Parvix::Status {
// The image file a reader was given does not exist.
inline constexpr int ReaderFileMissing = 3;
// A JPEG frame whose component count is not 1, 3 or 4.
inline constexpr int JpegComponentCount = 7251;
// The JPEG decoder reported an error, or its input stopped without an end.
inline constexpr int JpegDecodeFailed = 7252;
// A GDAL read of a raster window failed.
inline constexpr int GdalReadFailed = 50310;
// A band's colour interpretation or a palette's interpretation has no colour scheme here.
inline constexpr int GdalColorUnsupported = 50312;
// A palette image with more than one band or without a colour table.
inline constexpr int GdalPaletteMissing = 50313;
// A GDAL data type, a strip sample type or a palette value with no counterpart here.
inline constexpr int GdalTypeUnsupported = 50314;
// Bands of different data types.
inline constexpr int GdalBandTypesDiffer = 50315;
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

// Image locks and unlocking (2011, 4006-4012).
namespace Parvix::Status {
// A security packet whose lock kind is not 1 to 3 or whose keys cannot be read or prepared.
inline constexpr int WX3BadLock = WX3InfoHeaderFlags;
// A record of a locked plane cannot be deciphered: no lock, no provider, a wrong, refused or
// unusable key, or a stored key index out of range.
inline constexpr int LockRecordLocked = 2011;
// The password opens none of the reader's locked images.
inline constexpr int LockWrongPassword = 4006;
// A cipher key of no bytes or of more than 72.
inline constexpr int LockKeyLength = 4009;
// A key provider told that its key did not open the image.
inline constexpr int LockKeyRefused = 4012;
} // namespace Parvix::Status

// WX3/WX4 plane records and their varints: names for codes the container block already holds.
namespace Parvix::Status {
// A data-first plane writer built with an offset width other than 8 or 4 bytes (2009).
inline constexpr int WX3BadWriterLayout = WX3NotFound;
// A varint whose eighth byte still has its continuation bit (2010).
inline constexpr int WX3VarintTooLong = WX3BadState;
// A record's key-index width that the reader does not handle (2014).
inline constexpr int WX3KeyWidthUnsupported = WX3NotWritable;
} // namespace Parvix::Status

// WX2 files: format, Huffman code blocks, dequantisation and the subband tree (8001-8117, 9014).
namespace Parvix::Status {
// A plane index outside its array.
inline constexpr int WX2PlaneIndex = 8001;
// A subband-tree node whose region is empty or outside its subband.
inline constexpr int WX2RegionOutside = 8008;
// A tree asked for at a level beyond the image's level count.
inline constexpr int WX2LevelBeyond = 8009;
// copyInto on trees of different shape.
inline constexpr int WX2CopyShape = 8011;
// mergeOverlap: band counts differ, shapes differ, or a leaf has no intersection.
inline constexpr int WX2MergeBands = 8012;
inline constexpr int WX2MergeShape = 8013;
inline constexpr int WX2MergeLeaf = 8014;
// remainderTree: band counts or shapes differ (an overlap that is not a top part is 8014).
inline constexpr int WX2RemainderBands = 8015;
inline constexpr int WX2RemainderShape = 8016;
// A plane moved into a node whose size or plane count differs.
inline constexpr int WX2PlaneMismatch = 8017;
// A rectangle copied outside its target, or between arrays of different plane counts.
inline constexpr int WX2CopyOutside = 8018;
inline constexpr int WX2CopyPlanes = 8019;
// A code block that does not start FF A3.
inline constexpr int WX2CodeBlockMarker = 8021;
// A Huffman code the block's table does not define.
inline constexpr int WX2UndefinedCode = 8022;
// A source leaf of copyInto outside its target leaf.
inline constexpr int WX2CopyLeaf = 8023;
// Children of a node whose columns or plane widths do not line up.
inline constexpr int WX2LowColumns = 8024;
inline constexpr int WX2LowWidths = 8025;
inline constexpr int WX2HighColumns = 8026;
inline constexpr int WX2HighWidths = 8027;
inline constexpr int WX2PassLengths = 8028;
// The interrupt delegate asked to stop.
inline constexpr int WX2Interrupted = 8040;
// A read fell short, or a code block's bits ran out before its coefficients did.
inline constexpr int WX2ShortRead = 8101;
// A seek to a section, block record, block header or code block failed.
inline constexpr int WX2SeekFailed = 8103;
// Not a WX2 stream.
inline constexpr int WX2BadMagic = 8104;
// An unsupported version, or a header whose bands, levels, sizes or valid region cannot be.
inline constexpr int WX2BadHeader = 8105;
// A subband section or block header with a wrong marker or fields that cannot be valid.
inline constexpr int WX2BadSection = 8106;
// A level's extent beyond 2^31 - 1.
inline constexpr int WX2ExtentOverflow = 8117;
// Memory for a plane or temporary could not be had.
inline constexpr int WX2NoMemory = 9014;
} // namespace Parvix::Status

// The window control's paint results (the system's failure codes for a paint), and the viewer
// program's.
namespace Parvix::Status {
// The view could not be rendered or shown.
inline constexpr int PaintFailed = static_cast<int>(0x80004005u);
// No scene buffer or picture could be made.
inline constexpr int PaintNoMemory = static_cast<int>(0x8007000Eu);
// The viewer program: a file that is none of the raster formats it opens.
inline constexpr int ImageFormatUnknown = 52001;
// The viewer program's file, before any reader sees it: there is none by that name, it is a
// folder or another kind of non-file, it may not be read, or it holds no byte.
inline constexpr int ImageFileMissing = 52002;
inline constexpr int ImageFileNotRegular = 52003;
inline constexpr int ImageFilePermission = 52004;
inline constexpr int ImageFileEmpty = 52005;
} // namespace Parvix::Status

// The WX3/WX4 file plane store and its read channels.
namespace Parvix::Status {
// A read channel cannot be refilled though the item it reads needs more bytes (2005).
inline constexpr int WX3ChannelExhausted = WX3InfoHeaderFlags;
// A planeset ordering kind without a subblock walk (2009).
inline constexpr int WX3UnknownOrdering = WX3NotFound;
// A plane store memory model other than full or partial, or a forward scan the layout cannot do.
inline constexpr int WX3StoreUnsupported = 2015;
} // namespace Parvix::Status

// WX2 decoder (8114, 8118).
namespace Parvix::Status {
// An exception other than the engine's own inside a scene's decoding.
inline constexpr int WX2DecoderFailed = 8114;
// A 4-band (CMYK) image asked for 32-bit float samples.
inline constexpr int WX2FloatCmyk = 8118;
} // namespace Parvix::Status

// The WX3 decoder tool.
namespace Parvix::Status {
// A requested pixel names one band twice.
inline constexpr int WX3ComponentRepeated = 2026;
// The image at the level a scene needs is 2 samples or less wide or tall: the 5/3 synthesis
// takes no such level, though the file holds it soundly.
inline constexpr int WX3LevelTooSmall = 2027;
// A colour code with no colour scheme.
inline constexpr int UnknownColorScheme = 50019;
} // namespace Parvix::Status

// JPEG 2000 sources and the codestream reader (50902-50955).
namespace Parvix::Status {
// More than 0xFFFF components.
inline constexpr int JP2TooManyComponents = 50902;
// More than 16 bits per sample.
inline constexpr int JP2TooManyBits = 50903;
// An exception other than the engine's own inside a kit call.
inline constexpr int JP2KitException = 50904;
// The kit reported an error.
inline constexpr int JP2KitError = 50905;
// The scene does not meet the image at its level.
inline constexpr int JP2SceneOutside = 50906;
// A decode needs more memory than the decodes of the process may take together.
inline constexpr int JP2DecodeOverBudget = 50907;
// A codestream whose headers claim more than its data can hold, in a decode that would need more
// memory than the decodes may take: more memory would show nothing of it.
inline constexpr int JP2ClaimUnbacked = 50908;
// A progression order outside 0 to 4.
inline constexpr int JP2ProgressionOrder = 50920;
// Components that differ in depth, signedness, position or size.
inline constexpr int JP2ComponentsDiffer = 50926;
// The file does not exist.
inline constexpr int JP2FileMissing = 50950;
// The file cannot be opened, or its first bytes cannot be read.
inline constexpr int JP2FileNotOpened = 50951;
// Neither a JP2/JPX signature nor a codestream's start, or the JPX layer refuses the data.
inline constexpr int JP2NotJpeg2000 = 50952;
// A second decode of a codestream that is not persistent.
inline constexpr int JP2SecondDecode = 50953;
// A codestream index out of range.
inline constexpr int JP2CodestreamIndex = 50954;
// A JP2/JPX file whose boxes hold no codestream: a signature alone, or headers without a
// contiguous-codestream box.
inline constexpr int JP2NoCodestream = 50955;
} // namespace Parvix::Status

// The image writers of the other raster formats.
namespace Parvix::Status {
// The TIFF could not be opened on the output.
inline constexpr int WriterTiffNotOpened = 50401;
// A colour scheme the writer cannot store.
inline constexpr int WriterColorUnsupported = 50402;
// A sample type the writer cannot store.
inline constexpr int WriterSampleUnsupported = 50403;
// The strip or row buffer could not grow.
inline constexpr int WriterBufferNotGrown = 50404;
// A TIFF tag was refused without a message from libtiff.
inline constexpr int WriterTiffTagRefused = 50410;
// libtiff reported an error while writing.
inline constexpr int WriterTiffLibraryError = 50411;
// A colour scheme without a TIFF photometric interpretation.
inline constexpr int WriterTiffNoPhotometric = 50413;
// A row was not written.
inline constexpr int WriterTiffRowNotWritten = 50414;
// A Photoshop or ICC metadata entry that is not a vector.
inline constexpr int WriterTiffMetadataNotVector = 50416;
// The scene is too large for the file format.
inline constexpr int WriterSceneTooLarge = 50417;
// No output stream when the BMP headers or a strip are due.
inline constexpr int WriterBmpNoHeaderStream = 50440;
inline constexpr int WriterBmpNoStripStream = 50450;
// libjpeg (or GDAL's 12-bit JPEG driver) failed.
inline constexpr int WriterJpegFailed = 50460;
// giflib failed to write to the output, or failed otherwise.
inline constexpr int WriterGifWriteFailed = 50462;
inline constexpr int WriterGifFailed = 50463;
// libpng's structures could not be made, or libpng failed.
inline constexpr int WriterPngNotCreated = 50464;
inline constexpr int WriterPngFailed = 50465;
} // namespace Parvix::Status

// The printer writer's.
namespace Parvix::Status {
// The print dialog failed, or the printer refused a step of the job.
inline constexpr int PrintFailed = 5;
// The user cancelled the print dialog: nothing went wrong, so nothing is reported.
inline constexpr int PrintCancelled = 50470;
} // namespace Parvix::Status

// JPX boxes of JPEG 2000 files.
namespace Parvix::Status {
// A box ends before its UUID, a piece of it cannot be read, or it is malformed.
inline constexpr int JP2BoxNotRead = 50910;
// No UUID box carries the identifier.
inline constexpr int JP2UuidNotFound = 50911;
// An association box is built by reading its sub-boxes, never by its own read.
inline constexpr int JP2BoxBuiltByWalk = 6;
} // namespace Parvix::Status

// The Wavix image readers and the unlocking of a locked WX2 image.
namespace Parvix::Status {
// The key provider gave no key (no password was given).
inline constexpr int LockNoKey = 4005;
// No key provider is registered for the image's provider type.
inline constexpr int LockNoProvider = 4011;
// The image has a band count the reader cannot present.
inline constexpr int WavixBadBandCount = 50601;
// The metadata block cannot be reached or its marker cannot be read.
inline constexpr int WavixMetadataUnreachable = 50605;
// The stream is shorter than the 8 bytes of a header's identification.
inline constexpr int WavixShortStream = 50607;
// An unexpected exception while the database was read.
inline constexpr int WavixDatabaseException = 50608;
} // namespace Parvix::Status

// The WX3 client plane store and its local copies.
namespace Parvix::Status {
// A local copy whose image is not the streamed image.
inline constexpr int WX3LocalCopyMismatch = 2019;
} // namespace Parvix::Status

// The Wvxlet packages of streamed WX2 images.
namespace Parvix::Status {
// A package that cannot be read: a short or malformed section, or a count or length that claims
// more bytes than the package has left.
inline constexpr int WvxletPackageUnreadable = 32001;
// The package's header does not carry the signature "wvxlet".
inline constexpr int WvxletBadSignature = 32014;
// A section does not start with the byte FF.
inline constexpr int WvxletNoSectionMark = 32016;
// A section type outside 1 to 11.
inline constexpr int WvxletBadSectionType = 32017;
} // namespace Parvix::Status

// The imagelet reader's.
namespace Parvix::Status {
// A picture format the image server is not asked for, or that no reader opens.
inline constexpr int ImageletFormatUnknown = 7003;
} // namespace Parvix::Status

// Streamed Wavix readers' tuning values (4).
namespace Parvix::Status {
// A streamed reader has no such tuning value.
inline constexpr int WvxletSettingNotSupported = 4;
} // namespace Parvix::Status

// The JPEG 2000 reader managers.
namespace Parvix::Status {
// A reader manager that was initialised already.
inline constexpr int JP2ManagerInitialized = 4;
// An MSIG box whose payload does not parse.
inline constexpr int JP2MsigNotParsed = 50983;
} // namespace Parvix::Status

// Requests and replies of streamed WX2 images.
namespace Parvix::Status {
// The scene does not meet the image at its level.
inline constexpr int WvxletSceneOutside = 32005;
// The cache holds everything the scene needs: no request is written.
inline constexpr int WvxletNothingMissing = 32006;
// Building a request failed unexpectedly.
inline constexpr int WvxletRequestFailed = 32007;
// Writing a request package failed.
inline constexpr int WvxletRequestNotWritten = 32008;
} // namespace Parvix::Status

// The JPIP source and downloader.
namespace Parvix::Status {
// The event between the network thread and a waiting download cannot be made.
inline constexpr int JPIPEventNotCreated = 50944;
// The client is not alive after connecting, or died before the headers arrived.
inline constexpr int JPIPNotAlive = 50971;
// The server sent a smaller or coarser window than asked for, and not the rest when asked.
inline constexpr int JPIPWindowCutShort = 50972;
// A JPIP URL that names no server (jpip:///path): there is nobody to ask.
inline constexpr int JPIPNoServer = 50975;
// Waiting for data failed.
inline constexpr int JPIPWaitFailed = 51510;
// The client is not alive after a download step.
inline constexpr int JPIPConnectionLost = 51511;
// The server answered a request with success, but with an empty reply or one that is no JPIP
// reply.
inline constexpr int JPIPReplyUnreadable = 51517;
} // namespace Parvix::Status

// The Wavix generation probe, the Wavix stage manager and the container images' readers.
namespace Parvix::Status {
// A sample code no sample type answers.
inline constexpr int WavixBadSampleType = 50602;
// A memory option outside 1 to 4.
inline constexpr int WavixBadMemoryOption = 50603;
// An image-list type or an image entry kind no reader serves.
inline constexpr int WavixBadImageKind = 50612;
// The file cannot be opened for reading.
inline constexpr int WavixFileUnopenable = 50613;
// A first version byte no generation answers.
inline constexpr int WavixUnknownGeneration = 50614;
// The file holds LiDAR data, not a raster.
inline constexpr int WavixNotRaster = 50617;
} // namespace Parvix::Status

// The WX3 streaming client's.
namespace Parvix::Status {
// The image server answered a request with an error message.
inline constexpr int WX3ServerError = 2018;
// A reply payload that is not the records its request asks for: too short, bytes beyond the last
// record, or more than the request can bring. The short read of a record, whatever the cause.
inline constexpr int WX3MalformedReply = WX3ShortRead;
} // namespace Parvix::Status

// The Wvxlet image reader and its foreign-message connection.
namespace Parvix::Status {
// The Wvxlet reader has no image reader: it is not open.
inline constexpr int WvxletReaderNotOpen = 4;
// Local copies are kept per image: a mosaic has none.
inline constexpr int WvxletMosaicLocalCopy = 9;
// The answer to a foreign request is not a type 13 message with the image's id.
inline constexpr int WvxletForeignReplyMismatch = 2017;
} // namespace Parvix::Status

// The plug-in's controller and its settings.
namespace Parvix::Status {
// No source URL, a relative one, no format for the source, an unknown parameter, an empty output
// scene.
inline constexpr int PluginBadSource = 3;
// No context or no viewer where one is needed; a context that yields no image.
inline constexpr int PluginNoImage = 4;
// A password was to be asked for without a reader.
inline constexpr int PluginNoReader = 3;
// A settings key that cannot be opened, read, made or written.
inline constexpr int PluginRegistry = 5;
// The viewer or its window control is missing, or could not be set up.
inline constexpr int PluginNoViewer = 7;
// An open whose fetches (a whole download, a streamed source's first exchanges) were stopped
// because the wait of a host that could wait no longer ran out.
inline constexpr int PluginOpenWaitRanOut = 52101;
} // namespace Parvix::Status
