// A small valid image and the ways the damage sweep breaks it: cut at every
// length, every byte of the header and first records set to extremes, and
// every header field set to telling values. Shared by the sweep of the
// whole program and the differential test of the reader.
#ifndef D88TEST_DAMAGEDIMAGES_H_
#define D88TEST_DAMAGEDIMAGES_H_

#include <functional>
#include <string>

#include "D88Writer.h"

namespace d88test {

// Called with each damaged image and what was done to it; returns false to
// stop the sweep.
using DamageVisitor = std::function<bool(const Bytes& image, const std::string& what)>;

// Two disks of six tracks each, with files that cross tracks and sides.
Bytes sweepBaseImage();

// The base image cut at every length from 0 to the end of track 1.
void forEachCut(const DamageVisitor& visit);
// Every byte of the first header and first two records set to 0x00, 0xFF
// and 0x80 in turn.
void forEachByteExtreme(const DamageVisitor& visit);
// The name, media type, size and every track entry of the first header,
// and the C, H, R, N, count and data-size fields of the first 18 record
// heads, each set to 0, all ones, its largest positive value and garbage.
void forEachFieldValue(const DamageVisitor& visit);

}  // namespace d88test

#endif  // D88TEST_DAMAGEDIMAGES_H_
