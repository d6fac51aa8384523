#include "HostileImages.h"

#include <algorithm>
#include <cstdio>

#include "d88image/D88Format.h"

namespace d88test {
namespace {

using d88::DiskHeader;
using d88::SectorHeader;

constexpr int kTimesFound = 32;
constexpr int kSlots = 160;
constexpr uint16_t kNeverEnds = 1;        // a count of 1 ends a walk only at its first place
constexpr uint16_t kStartCount = 0xFFFF;  // a start record's count: ends no walk that is short
constexpr uint8_t kVolumeSizeCode = 2;
constexpr uint8_t kOtherSizeCode = 3;

Volume wholeDiskVolume() {
  Volume v;
  v.fillWithPattern(7);
  for (int j = 0; j < kSlots; ++j) {
    v.setFile(j, "W" + std::to_string(j), "", 0, Volume::kSectors - 1);
  }
  return v;
}

// A record without data; distinct records have distinct IDs of the other
// size code, else all share one ID of the volume's size code.
Record junk(uint32_t serial, bool distinct, uint16_t count = kNeverEnds) {
  Record rec;
  rec.c = distinct ? static_cast<uint8_t>(serial) : 0xFF;
  rec.h = distinct ? static_cast<uint8_t>(serial >> 8) : 0xFF;
  rec.r = distinct ? static_cast<uint8_t>(serial >> 16) : 0xFF;
  rec.n = distinct ? kOtherSizeCode : kVolumeSizeCode;
  rec.sectorCount = count;
  return rec;
}

// The 16 name bytes of a header that a walk passes through: read as a
// record head they carry no matching ID, a count of 1 and a data size that
// covers the rest of the header.
std::string passableName(uint8_t tag) {
  std::string name(DiskHeader::kNameSize, '\0');
  name[0] = name[1] = name[2] = static_cast<char>(0xFE);
  name[3] = static_cast<char>(kOtherSizeCode);
  name[4] = 1;
  name[6] = static_cast<char>(tag);
  const int rest = DiskHeader::kSize - SectorHeader::kSize;
  name[14] = static_cast<char>(rest & 0xFF);
  name[15] = static_cast<char>(rest >> 8);
  return name;
}

// The whole-disk volume as a disk; with gaps, without sector kGapSector on
// the odd tracks.
Disk wholeDisk(const std::string& name, bool gaps) {
  Disk d = wholeDiskVolume().toDisk(name);
  if (!gaps) return d;
  for (auto& [t, track] : d.tracks) {
    if (t % 2 == 0) continue;
    auto& records = track.records;
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [](const Record& rec) { return rec.r == kGapSector; }),
                  records.end());
  }
  return d;
}

// The volume's sectors in track order, none ending a walk.
void appendVolume(std::vector<Record>& records, bool gaps = false) {
  for (const auto& [t, track] : wholeDisk("", gaps).tracks) {
    for (Record rec : track.records) {
      rec.sectorCount = kNeverEnds;
      records.push_back(rec);
    }
  }
}

constexpr size_t kVolumeBytes =
    static_cast<size_t>(Volume::kSectors) * (SectorHeader::kSize + Volume::kSectorSize);

size_t junkCount(size_t bytes, size_t used) {
  return bytes > used + kVolumeBytes ? (bytes - used - kVolumeBytes) / SectorHeader::kSize : 0;
}

// One disk: start records (one per track, or one for all), the junk, the
// volume.
Bytes chainDisk(Hostile family, size_t bytes) {
  const bool distinct = family != Hostile::kSharedStart;
  const bool gaps = family == Hostile::kGappedSpreadStarts;
  const int starts = family == Hostile::kSpreadStarts || gaps ? Volume::kTracks : 1;
  Disk d;
  d.name = "HOSTILE";
  auto& records = d.tracks[0].records;
  for (int s = 0; s < starts; ++s) records.push_back(junk(0xFFFFFF - s, distinct, kStartCount));
  const size_t used = 2 * DiskHeader::kSize + starts * SectorHeader::kSize;
  const size_t count = junkCount(bytes, used);
  for (size_t i = 0; i < count; ++i) records.push_back(junk(static_cast<uint32_t>(i), distinct));
  appendVolume(records, gaps);
  for (int t = 0; t < Volume::kTracks; ++t) {
    const int s = starts == 1 ? 0 : t;
    d.trackEntryOverrides[t] = DiskHeader::kSize + s * SectorHeader::kSize;
  }
  return withLeadBack(buildDisk(d));
}

// 32 headers, each followed by its disk's start records, then one chain.
Bytes manyDisks(size_t bytes) {
  const int32_t diskBytes = DiskHeader::kSize + Volume::kTracks * SectorHeader::kSize;
  Bytes image;
  uint32_t serial = 0;
  for (int k = 0; k < kTimesFound; ++k) {
    Disk d;
    d.name = passableName(static_cast<uint8_t>(k));
    for (int t = 0; t < Volume::kTracks; ++t) {
      d.tracks[0].records.push_back(junk(0xFFFFFF - serial++, true, kStartCount));
      d.trackEntryOverrides[t] = DiskHeader::kSize + t * SectorHeader::kSize;
    }
    // The last disk's size leads past the positions handled, which ends the
    // scan there; the others lead to the next header.
    const bool last = k == kTimesFound - 1;
    d.sizeField = last ? static_cast<int32_t>(d88::kPositionLimit - image.size()) : diskBytes;
    const Bytes b = buildDisk(d);
    image.insert(image.end(), b.begin(), b.end());
  }
  Disk chain;
  auto& records = chain.tracks[0].records;
  const size_t count = junkCount(bytes, image.size());
  for (size_t i = 0; i < count; ++i) records.push_back(junk(static_cast<uint32_t>(i), true));
  appendVolume(records);
  // Only the records: the chain continues the last disk.
  const Bytes b = buildDisk(chain);
  image.insert(image.end(), b.begin() + DiskHeader::kSize, b.end());
  return image;
}

// Appends a record head and its data.
void appendRecord(Bytes& image, const Record& rec, const Bytes& data) {
  const size_t at = image.size();
  image.resize(at + SectorHeader::kSize, 0);
  image[at + SectorHeader::kCylinderOffset] = rec.c;
  image[at + SectorHeader::kHeadOffset] = rec.h;
  image[at + SectorHeader::kRecordOffset] = rec.r;
  image[at + SectorHeader::kSizeCodeOffset] = rec.n;
  putLe16(image, at + SectorHeader::kSectorCountOffset, rec.sectorCount.value_or(kNeverEnds));
  putLe16(image, at + SectorHeader::kDataSizeOffset, static_cast<uint16_t>(data.size()));
  image.insert(image.end(), data.begin(), data.end());
}

// A junk record of the volume's size code whose ID is none of the volume's.
Record volumeSizedJunk(uint32_t serial, uint16_t count = kNeverEnds) {
  Record rec = junk(serial, true, count);
  rec.n = kVolumeSizeCode;
  const bool volumeId =
      rec.c < Volume::kTracks / 2 && rec.h < 2 && rec.r >= 1 && rec.r <= Volume::kSectorsPerTrack;
  if (volumeId) rec.r = static_cast<uint8_t>(rec.r + Volume::kSectorsPerTrack);
  return rec;
}

Bytes disksAlongTheChain(size_t bytes, int disks) {
  const size_t perDisk = DiskHeader::kSize + (Volume::kTracks + 1) * SectorHeader::kSize;
  const size_t junkPerDisk = junkCount(bytes, perDisk * disks) / disks;
  Bytes image(DiskHeader::kSize, 0);  // disk 0's header, filled in below
  std::vector<size_t> headers;
  uint32_t serial = 0;
  for (int k = 0; k < disks; ++k) {
    if (k > 0) appendRecord(image, volumeSizedJunk(serial++), Bytes(DiskHeader::kSize, 0));
    headers.push_back(image.size() - DiskHeader::kSize);
    for (int t = 0; t < Volume::kTracks; ++t) {
      appendRecord(image, volumeSizedJunk(serial++, kStartCount), {});
    }
    for (size_t i = 0; i < junkPerDisk; ++i) appendRecord(image, volumeSizedJunk(serial++), {});
  }
  for (const auto& [t, track] : wholeDiskVolume().toDisk("").tracks) {
    for (const Record& rec : track.records) appendRecord(image, rec, rec.data);
  }
  for (int k = 0; k < disks; ++k) {
    Disk d;
    d.name = "CHAIN " + std::to_string(k);
    for (int t = 0; t < Volume::kTracks; ++t) {
      d.trackEntryOverrides[t] = DiskHeader::kSize + t * SectorHeader::kSize;
    }
    // The last disk's size leads past the positions handled, which ends the
    // scan there; the others lead to the next header.
    const int64_t next = k + 1 < disks ? static_cast<int64_t>(headers[k + 1]) : d88::kPositionLimit;
    d.sizeField = static_cast<int32_t>(next - static_cast<int64_t>(headers[k]));
    const Bytes header = buildDisk(d);
    std::copy(header.begin(), header.end(), image.begin() + static_cast<ptrdiff_t>(headers[k]));
  }
  return image;
}

// Writes disk d's header (its name and track entries; the size field the
// image's length) over the first DiskHeader::kSize bytes of the image.
void writeHeader(Bytes& image, Disk d) {
  d.sizeField = static_cast<int32_t>(image.size());
  const Bytes header = buildDisk(d);
  std::copy(header.begin(), header.begin() + DiskHeader::kSize, image.begin());
}

// The volume's sectors with their data, in track order; as copies, all but
// each track's last sector.
void appendVolumeRecords(Bytes& image, bool copies = false) {
  for (const auto& [t, track] : wholeDiskVolume().toDisk("").tracks) {
    for (const Record& rec : track.records) {
      if (copies && rec.r == Volume::kSectorsPerTrack) continue;
      appendRecord(image, rec, rec.data);
    }
  }
}

// A record head whose data, of `dataSize` bytes, is what follows it.
void appendHead(Bytes& image, const Record& rec, uint16_t dataSize) {
  appendRecord(image, rec, {});
  putLe16(image, image.size() - SectorHeader::kSize + SectorHeader::kDataSizeOffset, dataSize);
}

// The bytes of one copy of the volume's sectors (all but each track's last).
constexpr size_t kCopyBytes =
    kVolumeBytes / Volume::kSectorsPerTrack * (Volume::kSectorsPerTrack - 1);

// The junk records a chain of about `bytes` holds when a copy of the
// volume's sectors follows every `junkPerCopy` of them (0: no copies).
size_t junkWithCopies(size_t bytes, size_t junkPerCopy) {
  const size_t junk = junkCount(bytes, DiskHeader::kSize);
  if (junkPerCopy == 0) return junk;
  const size_t period = junkPerCopy * SectorHeader::kSize + kCopyBytes;
  return junk * SectorHeader::kSize / period * junkPerCopy;
}

// One disk on `chains` chains of junk that interleave: each head's data
// holds the heads of the others, and all end at the volume's sectors. The
// track starts are spread evenly along them, track t on chain t % chains,
// in track order or in reverse. With one chain and `junkPerCopy` above 0,
// a copy of the volume's sectors follows every junkPerCopy junk records.
Bytes startsAlongChains(size_t bytes, int chains, bool reverse, const std::string& name,
                        size_t junkPerCopy = 0) {
  Bytes image(DiskHeader::kSize, 0);
  const size_t groups = junkWithCopies(bytes, junkPerCopy) / static_cast<size_t>(chains);
  const size_t spacing = std::max<size_t>(groups / Volume::kTracks, 1);
  const auto dataSize = static_cast<uint16_t>(SectorHeader::kSize * (chains - 1));
  Disk d;
  d.name = name;
  int placed = 0;
  for (size_t g = 0; g < groups; ++g) {
    const bool start = g % spacing == 0 && placed < Volume::kTracks;
    for (int chain = 0; chain < chains; ++chain) {
      const bool here = start && placed % chains == chain;
      if (here) {
        const int track = reverse ? Volume::kTracks - 1 - placed : placed;
        d.trackEntryOverrides[track] = static_cast<int32_t>(image.size());
        ++placed;
      }
      const auto serial = static_cast<uint32_t>(g * static_cast<size_t>(chains)) + chain;
      appendHead(image, junk(serial, true, here ? kStartCount : kNeverEnds), dataSize);
    }
    if (junkPerCopy > 0 && (g + 1) % junkPerCopy == 0) appendVolumeRecords(image, true);
  }
  appendVolumeRecords(image);
  writeHeader(image, d);
  return image;
}

// `disks` disks on two chains that interleave as startsAlongChains'. Each
// disk's header lies in the data of both chains' heads just before its
// stretch (disk 0's at the file's start), and its track starts are spread
// evenly along its stretch, track t on chain t % 2 (in reverse: track
// 163 - t), so no two tracks share a start. The last heads of the two
// chains lead both to the volume's sectors.
Bytes disksOnTwoChains(size_t bytes, int disks, bool reverse) {
  constexpr int kChains = 2, kStarts = DiskHeader::kTrackCount;
  const size_t groups =
      junkCount(bytes, static_cast<size_t>(disks) * DiskHeader::kSize) / kChains / disks;
  const size_t spacing = std::max<size_t>(groups / kStarts, 1);
  constexpr auto kDataSize = static_cast<uint16_t>(SectorHeader::kSize * (kChains - 1));
  Bytes image(DiskHeader::kSize, 0);
  std::vector<size_t> headers{0};
  std::vector<Disk> headerDisks(static_cast<size_t>(disks));
  size_t lastGroup = 0;  // where the last group of heads begins
  uint32_t serial = 0;
  for (int k = 0; k < disks; ++k) {
    Disk& d = headerDisks[static_cast<size_t>(k)];
    d.name = "CHAINS " + std::to_string(k);
    if (k > 0) {
      // Both heads of the last group take the header into their data.
      for (int chain = 0; chain < kChains; ++chain) {
        const size_t at = lastGroup + chain * SectorHeader::kSize + SectorHeader::kDataSizeOffset;
        putLe16(image, at, static_cast<uint16_t>(kDataSize + DiskHeader::kSize));
      }
      headers.push_back(image.size());
      image.resize(image.size() + DiskHeader::kSize, 0);
    }
    int placed = 0;
    for (size_t g = 0; g < groups; ++g) {
      // One start a group, on the two chains by turns.
      const int startChain = g % spacing == 0 && placed < kStarts ? placed % kChains : -1;
      lastGroup = image.size();
      for (int chain = 0; chain < kChains; ++chain) {
        const bool here = chain == startChain;
        if (here) {
          const int track = reverse ? kStarts - 1 - placed : placed;
          d.trackEntryOverrides[track] = static_cast<int32_t>(image.size() - headers.back());
          ++placed;
        }
        appendHead(image, junk(serial++, true, here ? kStartCount : kNeverEnds), kDataSize);
      }
    }
  }
  // The first chain's last head holds the second's; the second's holds
  // nothing, so both lead to the sectors after it.
  putLe16(image, lastGroup + SectorHeader::kSize + SectorHeader::kDataSizeOffset, 0);
  appendVolumeRecords(image);
  for (int k = 0; k < disks; ++k) {
    // The last disk's size leads past the positions handled, which ends the
    // scan there; the others lead to the next header.
    const auto here = static_cast<int64_t>(headers[static_cast<size_t>(k)]);
    const int64_t next = k + 1 < disks ? static_cast<int64_t>(headers[static_cast<size_t>(k) + 1])
                                       : d88::kPositionLimit;
    Disk& d = headerDisks[static_cast<size_t>(k)];
    d.sizeField = static_cast<int32_t>(next - here);
    const Bytes header = buildDisk(d);
    std::copy(header.begin(), header.begin() + DiskHeader::kSize,
              image.begin() + static_cast<ptrdiff_t>(here));
  }
  return image;
}

}  // namespace

Bytes withLeadBack(Bytes disk) {
  Disk back;
  back.name = passableName(0xBB);
  back.sizeField = -static_cast<int32_t>(disk.size());
  const Bytes tail = buildDisk(back);
  disk.insert(disk.end(), tail.begin(), tail.end());
  return disk;
}

Bytes hostileImage(Hostile family, size_t bytes, int disks) {
  if (family == Hostile::kDisksAlongTheChain) return disksAlongTheChain(bytes, disks);
  if (family == Hostile::kReverseStarts) return startsAlongChains(bytes, 1, true, "REVERSE");
  if (family == Hostile::kAlternatingChains) {
    return startsAlongChains(bytes, 2, false, "ALTERNATING");
  }
  if (family == Hostile::kDisksOnTwoChains) return disksOnTwoChains(bytes, disks, false);
  if (family == Hostile::kDisksOnTwoChainsReversed) return disksOnTwoChains(bytes, disks, true);
  if (family == Hostile::kForwardStarts) return startsAlongChains(bytes, 1, false, "FORWARD");
  if (family == Hostile::kForwardStartsWithCopies) {
    return startsAlongChains(bytes, 1, false, "FORWARD", kCopyPeriod - kCopiedSectors);
  }
  return family == Hostile::kManyDisks ? manyDisks(bytes) : chainDisk(family, bytes);
}

Bytes plainWholeDiskImage() { return withLeadBack(buildDisk(wholeDisk("PLAIN", false))); }

Bytes plainGappedImage() { return withLeadBack(buildDisk(wholeDisk("PLAIN", true))); }

Bytes plainDisksImage(int disks) {
  return buildImage(
      std::vector<Disk>(static_cast<size_t>(disks), wholeDiskVolume().toDisk("PLAIN")));
}

std::vector<std::pair<std::string, int>> wholeDiskFiles(int times) {
  std::vector<std::pair<std::string, int>> files;
  for (int k = 0; k < times; ++k) {
    for (int j = 0; j < kSlots; ++j) {
      files.emplace_back("W" + std::to_string(j), Volume::kSectors * Volume::kSectorSize);
    }
  }
  return files;
}

Bytes fullDisksImage(std::vector<std::pair<std::string, int>>* files) {
  constexpr int kDisks = 64, kFiles = 11;
  constexpr int kSectorsPerFile = (Volume::kSectors - Volume::kFirstFileSector) / kFiles;
  std::vector<Disk> disks;
  for (int d = 0; d < kDisks; ++d) {
    Volume v;
    v.fillWithPattern(static_cast<uint32_t>(d));
    for (int f = 0; f < kFiles; ++f) {
      char name[9];
      std::snprintf(name, sizeof name, "D%02dF%02d", d, f);
      const int first = Volume::kFirstFileSector + f * kSectorsPerFile;
      v.setFile(f, name, "BIN", static_cast<uint16_t>(first),
                static_cast<uint16_t>(first + kSectorsPerFile - 1));
      if (files != nullptr) {
        files->emplace_back(std::string(name) + ".BIN", kSectorsPerFile * Volume::kSectorSize);
      }
    }
    disks.push_back(v.toDisk("BENCH"));
  }
  return buildImage(disks);
}

}  // namespace d88test
