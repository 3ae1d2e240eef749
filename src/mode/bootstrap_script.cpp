// SPDX-License-Identifier: Apache-2.0
// The bootstrap script: a hardened configuration that a unit in the mode starts from.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "fips/mode.h"
#include "platform/appliance.h"
#include "util/config_query.h"
#include "util/fixed_paths.h"
#include "util/handles.h"
#include "util/io.h"

namespace fips {
namespace {

constexpr int kScriptOpenFailed = -168;
constexpr int32_t kMinDhParams = 2048;

constexpr const char *kFipsCcSection =
    "config system fips-cc\nset status enable\nset reseed-interval %d\nset entropy-token %s\n"
    "set ssl-client-restrict %s\nend\n\n";
constexpr const char *kAdminSection =
    "\nconfig system admin\n  edit admin\n    set access-profile %s\n    set password ENC %s\nend\n";
constexpr const char *kAdminProfile = "prof_admin";
constexpr const char *kAdminName = "admin";
constexpr const char *kManagementPort = "port1";
constexpr const char *kInterfaceHeader = "\nconfig system interface\n";
constexpr const char *kManagementEntry =
    "  edit %s\n    set status down\n    unset ip\n    unset ip6\n"
    "    set allowaccess https ping ssh\n    set ip6-allowaccess https ping ssh\n  next\n";
constexpr const char *kClosedEntry =
    "  edit %s\n    set status down\n    unset ip\n    unset ip6\n"
    "    unset allowaccess\n    unset ip6-allowaccess\n  next\n";
constexpr const char *kSectionEnd = "end\n";
constexpr const char *kGlobalHeader = "\nconfig system global\n";
constexpr const char *kGlobalBody =
    "  set tftp disable\n  set dh-params %d\n  set pre-login-banner enable\nend\n";
constexpr const char *kDnsHeader = "\nconfig system dns\n";
constexpr const char *kDnsBody = "  set primary 0.0.0.0\n  unset secondary\n  unset domain\nend\n";
constexpr const char *kSettingsHeader = "\nconfig system settings\n";
constexpr const char *kSettingsBody = "  set enable-file-upload disable\nend\n";

const cfg_sys_global *nCfg_get_sys_global() noexcept {
  return static_cast<const cfg_sys_global *>(cmf_query_update(nCfg_query(CFG_TABLE_SYS_GLOBAL)));
}

// Where the script file ended before this run appended to it, so that a run
// that fails to write can take back what it half wrote.
class ScriptEnd {
 public:
  explicit ScriptEnd(std::FILE *stream) noexcept : fd_(::fileno(stream)) {
    struct stat st {};
    regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    size_ = regular_ ? st.st_size : 0;
  }
  // Best effort: the run fails either way, and a cut that fails leaves what the
  // failed write left.
  void restore() const noexcept {
    if (regular_ && ::ftruncate(fd_, size_) != 0) return;
  }
  // Whether the script ends inside a line, as an append that a power cut tore
  // leaves it; one that cannot be read is taken as ending a line.
  bool ends_mid_line() const noexcept {
    char last = '\n';
    return regular_ && size_ > 0 && ::pread(fd_, &last, 1, size_ - 1) == 1 && last != '\n';
  }

 private:
  int fd_;
  bool regular_ = false;
  off_t size_ = 0;
};

void write_fips_cc_section(std::FILE *stream, int dynamic_token, const fips_cc_settings &settings) noexcept {
  std::fprintf(stream, kFipsCcSection, settings.reseed_interval, dynamic_token != 0 ? "dynamic" : "enable",
               settings.ssl_client_restrict != 0 ? "enable" : "disable");
}

}  // namespace
}  // namespace fips

using namespace fips;

extern "C" int fips_zolconf_add_admin_passwd(FILE *stream) noexcept {
  if (stream == nullptr) return -1;
  OwnedQuery query = create_query(CFG_TABLE_ADMIN);
  if (!query) return -1;
  const auto *admin = static_cast<const cfg_admin *>(cmf_query_do_table_find(query.get(), 0, kAdminName, 2));
  if (admin == nullptr) return -1;
  std::fprintf(stream, kAdminSection, kAdminProfile, admin->password);
  return 0;
}

extern "C" int fips_zolconf_add_intf_reset(FILE *stream) noexcept {
  if (stream == nullptr) return -1;
  OwnedQuery query = create_query(CFG_TABLE_INTERFACE);
  if (!query) return -1;
  std::fputs(kInterfaceHeader, stream);
  for (void *record = cmf_query_table_head(query.get()); record != nullptr;
       record = cmf_query_get_next(query.get())) {
    const char *name = static_cast<const cfg_interface *>(record)->name;
    bool management = std::strcmp(name, kManagementPort) == 0;
    std::fprintf(stream, management ? kManagementEntry : kClosedEntry, name);
  }
  std::fputs(kSectionEnd, stream);
  return 0;
}

extern "C" int fips_zolconf_add_global_settings(FILE *stream) noexcept {
  if (stream == nullptr) return -1;
  const cfg_sys_global *global = nCfg_get_sys_global();
  if (global == nullptr) return -1;
  int32_t dh_params = global->dh_params >= kMinDhParams ? global->dh_params : kMinDhParams;
  std::fputs(kGlobalHeader, stream);
  std::fprintf(stream, kGlobalBody, dh_params);
  return 0;
}

extern "C" int fips_zolconf_add_dns_settings(FILE *stream) noexcept {
  if (stream == nullptr) return -1;
  std::fputs(kDnsHeader, stream);
  std::fputs(kDnsBody, stream);
  return 0;
}

extern "C" int fips_zolconf_disable_upload(FILE *stream) noexcept {
  if (stream == nullptr) return -1;
  std::fputs(kSettingsHeader, stream);
  std::fputs(kSettingsBody, stream);
  return 0;
}

extern "C" int fips_prepare_zolconf(int dynamic_token, fips_cc_settings *settings) noexcept {
  if (settings == nullptr) return -1;
  // Inside the unit and only ever a regular file: a FIFO here would hang enable.
  // Read as well as appended to: its last byte says whether it ends a line.
  File script = adopt_file(
      open_file(kScriptFile,
                {.flags = O_RDWR | O_CREAT | O_APPEND, .mode = 0666, .options = kFixedPath | kRegularOnly}),
      "a");
  if (!script) return kScriptOpenFailed;
  ScriptEnd start(script.get());
  // Appended to a torn line, the script's first block would sit inside whatever
  // that line left open.
  if (start.ends_mid_line()) std::fputc('\n', script.get());
  write_fips_cc_section(script.get(), dynamic_token, *settings);

  using SectionWriter = int (*)(FILE *) noexcept;
  constexpr SectionWriter kSections[] = {fips_zolconf_add_admin_passwd, fips_zolconf_add_intf_reset,
                                         fips_zolconf_add_global_settings, fips_zolconf_add_dns_settings,
                                         fips_zolconf_disable_upload};
  for (SectionWriter write_section : kSections) {
    if (write_section(script.get()) != 0) return -1;
  }
  // A script cut short by a full disk, or not yet on storage, must not pass
  // for a written one: a power cut would take it back.
  if (std::fflush(script.get()) != 0 || std::ferror(script.get()) != 0 ||
      !sync_fixed(::fileno(script.get()), kScriptFile)) {
    start.restore();
    return -1;
  }
  // A token setting that did not reach its file would leave a required token
  // optional on the next load: the script does not pass for a written one then.
  if (fips_entropy_token_set(static_cast<int8_t>(dynamic_token != 0 ? FIPS_ENTROPY_TOKEN_OPTIONAL
                                                                    : FIPS_ENTROPY_TOKEN_REQUIRED)) != 0) {
    start.restore();
    return -1;
  }
  return script.close() == 0 ? 0 : -1;
}
