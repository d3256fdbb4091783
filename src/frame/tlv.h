// SPDX-License-Identifier: Apache-2.0
// The mode argument of the platform's TLV array calls: the library's arrays
// (notification payloads, command records, metadata buffers) are all in
// the one mode.
#ifndef TESK_FRAME_TLV_H
#define TESK_FRAME_TLV_H

namespace tesk {

inline constexpr int TLV_MODE = 1;

} // namespace tesk

#endif // TESK_FRAME_TLV_H
