/* SPDX-License-Identifier: Apache-2.0 */
// Where a testbed's emulated USB device tree stands, and the file that tells
// it from the machine's own: a program that finds no mark there would scan
// the machine's real busses.
#pragma once

namespace token_e2e {

inline constexpr const char *kUsbfsRoot = "/dev/bus/usb";
// Starts with a dot, so that libusb's scan passes it over.
inline constexpr const char *kTestbedMark = ".token-e2e-testbed";

}  // namespace token_e2e
