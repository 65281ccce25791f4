/*
 * Tells the heading first, even for a frame without metadata, then one event per item.
 */
#include "sampletags/metadata_listing.h"

namespace sw {

void ListSampleMetadata(const SampleTagStream& s, events::Sink& events) {
    events.Tell(events::Make(events::Message::FrameMetadataHeading));
    std::uint32_t chunkBytes = 0;  // not shown
    MetadataItem item;
    OptOffset current = FirstMetadataItem(s, chunkBytes, item);
    // NextMetadataItem reads the chunk's length 12 bytes before this position and moves it on with
    // a later chunk, so it must stay apart from current.
    OptOffset chunkFirst = current;
    while (current) {
        events.Tell(events::Make(events::Message::FrameMetadataItem, static_cast<int>(item.fourcc & 0xFF),
                                 static_cast<int>((item.fourcc >> 8) & 0xFF),
                                 static_cast<int>((item.fourcc >> 16) & 0xFF), static_cast<int>(item.fourcc >> 24),
                                 static_cast<int>(item.itemType), static_cast<int>(item.itemSize)));
        current = NextMetadataItem(s, chunkFirst, *current, item);
    }
}

}  // namespace sw
