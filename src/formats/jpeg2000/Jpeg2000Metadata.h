#pragma once

namespace Parvix {

class Jpeg2000ReaderSource;
class PXIMetadataDatabase;

// The metadata a JP2 or JPX file carries in its UUID boxes, added to a database. A file without
// the box adds nothing and answers 0.

// The maker's metadata box: a classical metadata stream. The reader's and the source's
// statuses pass through.
[[nodiscard]] int addClassicalMetadata(Jpeg2000ReaderSource& source, PXIMetadataDatabase& database);
// The MSIG box's geo chunk as geo coordinates. Status::JP2MsigNotParsed when the payload does
// not parse cleanly.
[[nodiscard]] int addMsigMetadata(Jpeg2000ReaderSource& source, PXIMetadataDatabase& database);
// The GeoJP2 box: the GeoTIFF keys and geo coordinates of its embedded TIFF directory.
[[nodiscard]] int addGeoJp2Metadata(Jpeg2000ReaderSource& source, PXIMetadataDatabase& database);

} // namespace Parvix
