// SPDX-License-Identifier: Apache-2.0
// The verdict on an upgrade image, from the image library's two answers and
// the FIPS-CC mode, and the unit's signature record kept in step with it.
#include <fcntl.h>

#include <utility>

#include "fips/selftest.h"
#include "integrity/file_copy.h"
#include "platform/appliance.h"
#include "util/fixed_paths.h"
#include "util/io.h"
#include "util/path.h"

namespace {

using fips::kSignatureRecord;
using fips::kTrailerScratch;

// What strip_cc_trailer answers.
constexpr int kStripped = 0;
constexpr int kNoTrailer = 1;
constexpr int kStripFailed = -1;

// What cc_check_cc_upgrade answers.
constexpr int kUpgradeAccepted = 2;
constexpr int kUpgradeOlderFormat = 1;
constexpr int kUpgradeRejected = 3;
constexpr int kUpgradeBadSignature = -1;
constexpr int kUpgradeFailed = -2;

// The verdicts.
constexpr int kAccepted = 0;
constexpr int kNoSignature = -814;
constexpr int kCheckFailed = -815;
constexpr int kAcceptedOlderFormat = -816;
constexpr int kRejected = -823;
constexpr int kRejectedInCcMode = -28;
constexpr int kUnexpectedUpgradeAnswer = -26;
constexpr int kUnexpectedStripAnswer = -900;

void remove_record() noexcept { fips::remove_fixed(kSignatureRecord); }

// The new trailer becomes the record; neither step is checked, as the verdict
// stands either way. Both files are the unit's own and must be regular.
void replace_record() noexcept {
  remove_record();
  fips::UniqueFd trailer =
      fips::open_file(kTrailerScratch, {.flags = O_RDONLY, .options = fips::kFixedPath | fips::kRegularOnly});
  if (!trailer) return;
  fips::UniqueFd record =
      fips::open_file(kSignatureRecord, {.flags = O_WRONLY | O_CREAT | O_TRUNC,
                                         .mode = 0666,
                                         .options = fips::kFixedPath | fips::kRegularOnly});
  if (record) fips::copy_to_storage(trailer.get(), std::move(record));
}

}  // namespace

extern "C" int check_image_trailer(const char *image) noexcept {
  const bool cc = is_fips_cc_enabled() != 0;
  fips::Path trailer = fips::fixed_path(kTrailerScratch);
  // Without an image or a scratch path the trailer cannot be split off at all.
  if (image == nullptr || !trailer) return kCheckFailed;

  int length = 0;
  switch (strip_cc_trailer(image, trailer.c_str(), &length)) {
    case kStripped:
      break;
    case kNoTrailer:
      if (cc) return kNoSignature;
      remove_record();
      return kAccepted;
    case kStripFailed:
      return kCheckFailed;
    default:
      return kUnexpectedStripAnswer;
  }

  const int upgrade = cc_check_cc_upgrade(image, trailer.c_str(), length);
  if (upgrade == kUpgradeFailed) return kCheckFailed;
  if (cc && upgrade != kUpgradeAccepted) return kRejectedInCcMode;
  switch (upgrade) {
    case kUpgradeAccepted:
      replace_record();
      return kAccepted;
    case kUpgradeOlderFormat:
      replace_record();
      return kAcceptedOlderFormat;
    case kUpgradeRejected:
      return kRejected;
    case kUpgradeBadSignature:
      return kNoSignature;
    default:
      return kUnexpectedUpgradeAnswer;
  }
}
