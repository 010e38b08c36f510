#include "testenc/WX3Samples.h"

#include "testenc/LockEncoder.h"

namespace Parvix::testenc {

std::vector<std::pair<std::string, Bytes>> sampleContainers() {
    ImageRecord cropped;
    cropped.width = 1000;
    cropped.height = 600;
    cropped.levels = 3;
    cropped.crop = std::array<std::uint32_t, 4>{100, 50, 299, 149};
    cropped.perBand = {{2.0f, 1.0f}};
    InfoHeader info;
    info.geo = std::array<double, 6>{10.0, 20.0, 0.0, 0.0, 1.0, 1.0};
    info.noData = InfoPixel{5, {0}};
    info.background = InfoPixel{7, {300, 400, 500}};
    const Bytes wx2File{'w', 'a', 'v', 'x', 2, 0, 0, 0, 1, 2, 3, 4};

    PacketHeader minusOne = typed(0);
    minusOne.lengthField = ~std::uint64_t(0);
    PacketHeader pastEnd = typed(0);
    pastEnd.lengthField = std::uint64_t(1) << 40;
    PacketHeader wide = typed(2, 0, 1);
    wide.keyA = 3;
    wide.keyAWidth = 4;
    wide.lengthWidth = 2;
    wide.reservedAlways = true;
    ImageRecord tooManyLevels;
    tooManyLevels.levels = 64;
    ImageRecord locked;
    locked.locked = true;
    locked.keyIndexWidth = 1;
    const LockKey password{1, seededBytes(1, 24), "sample"};
    const LockKey plain{5, seededBytes(2, 16), ""};
    const LockRecipe imageLock{1, 0, 0, {}, {password}, false};
    const LockRecipe scaleLockOld{2, 1, 2, {}, {password, password}, true};
    const LockRecipe sceneLock{3, 2, 2, {0, 0, 31, 31}, {password, plain, password}, false};
    // The most subblocks a header can name (about 2^34) in the pipe order, whose walk must not
    // cost memory per subblock, and the most the order takes (2^18 subblock rows).
    ImageRecord largestGrid;
    largestGrid.width = 0x7FFFFFFF;
    largestGrid.height = 0x7FFFFFFF;
    largestGrid.levels = 3;
    largestGrid.subblock = 0x4001;
    ImageRecord tallestGrid = largestGrid;
    tallestGrid.subblock = 0x8001;
    // Padding in the spellings a walk keeps nothing of: empty packets with lengths of one, two
    // and four bytes, with version bytes, of a type with a class, and a packet of type 3 holding
    // a byte; then zero filling that ends inside a header.
    ContainerWriter padded;
    padded.image(1, {});
    for (const int width : {1, 2, 4}) {
        PacketHeader empty = typed(0);
        empty.lengthWidth = width;
        for (int i = 0; i < 4; ++i)
            padded.packet(empty, {});
    }
    PacketHeader versioned = typed(0);
    versioned.versionAlways = true;
    versioned.lengthWidth = 1;
    PacketHeader emptyMetadata = typed(2);
    emptyMetadata.lengthWidth = 1;
    PacketHeader typeThree = typed(3);
    typeThree.lengthWidth = 1;
    padded.packet(versioned, {}).packet(emptyMetadata, {}).packet(typeThree, {7});
    padded.metadata(70, 1, 1, {5, 6});
    Bytes paddedBytes = padded.bytes();
    paddedBytes.resize(paddedBytes.size() + 7, 0);
    // Packets of a header and one byte each, of every type a reader may ask for, after an image
    // whose planeset holds one byte: an index entry each, and fields the payloads cannot hold.
    Bytes oneByteBytes = ContainerWriter().image(1, {}).packet(typed(4, 0, 1), {1}).bytes();
    for (const std::uint8_t type : {1, 2, 4, 5, 6, 7})
        for (int i = 0; i < 8; ++i)
            oneByteBytes.insert(oneByteBytes.end(), {type, 0x00, 0x01, 0x00});

    return {
        {"wx4_images", ContainerWriter()
                           .image(1, cropped)
                           .metadata(3, 0, 1, infoHeaderBytes(info))
                           .metadata(1, 0, 1, {0, 1, 0, 0, 0, 0, 0, 0})
                           .image(2, {})
                           .wx2(3, wx2File)
                           .contentsV0(1)
                           .bytes()},
        {"wx3_table_first", ContainerWriter({3, 0, 26, 117})
                                .contentsV1(1, 3)
                                .image(1, {})
                                .planeset(1, 5, 0, 2, {1, 2, 3})
                                .unknown(9, {7, 7})
                                .bytes()},
        {"table_middle",
         ContainerWriter().image(1, {}).contentsV1(0).metadata(70, 1, 0, {5}).bytes()},
        {"other_widths", ContainerWriter().packet(wide, {0, 0, 0, 1, 9}).image(1, {}).bytes()},
        {"length_to_end", ContainerWriter().image(1, {}).packet(minusOne, {1, 2, 3}).bytes()},
        {"length_past_end", ContainerWriter().packet(pastEnd, {1}).bytes()},
        {"empty_table", ContainerWriter().contentsRaw(0, {}).image(1, {}).bytes()},
        {"bad_header_record", ContainerWriter().image(1, tooManyLevels).bytes()},
        {"locked_image", ContainerWriter()
                             .image(1, locked)
                             .packet(securityHeader(1, false), securityPayload(imageLock))
                             .bytes()},
        {"locked_scale_old", ContainerWriter()
                                 .image(1, locked)
                                 .packet(securityHeader(1, true), securityPayload(scaleLockOld))
                                 .bytes()},
        {"locked_scene", ContainerWriter()
                             .image(1, locked)
                             .packet(securityHeader(1, false), securityPayload(sceneLock))
                             .planeset(1, 5, 0, 1, {9, 9, 9})
                             .bytes()},
        {"pipe_order_largest_grid",
         ContainerWriter().image(1, largestGrid).planeset(1, 1, 2, 0, Bytes(16, 0)).bytes()},
        {"pipe_order_interleaved_largest_grid",
         ContainerWriter().image(1, largestGrid).planeset(1, 1, 0, 0, Bytes(16, 0)).bytes()},
        {"pipe_order_interleaved_tallest_grid",
         ContainerWriter().image(1, tallestGrid).planeset(1, 1, 0, 0, Bytes(16, 0)).bytes()},
        {"padding", paddedBytes},
        {"one_byte_packets", oneByteBytes},
        {"pipe_order_records_beyond_data",
         ContainerWriter().image(1, {}).planeset(1, 1, 2, 1000000, Bytes(16, 0)).bytes()},
    };
}

} // namespace Parvix::testenc
