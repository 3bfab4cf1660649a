/*
 * Decides which features are on by default, and which may be changed, for a given build of the
 * browser. A build is identified by a token and a channel, which select a pair of bit masks; a
 * feature's own masks are then ANDed with that pair, and one shared bit is enough for a yes. The
 * public functions take the masks of the running build, while their counterparts in the internal
 * namespace accept them as arguments, so the same logic works for any build. Installer features
 * are pushed into a registry, whereas browser features are looked up by name. All tables are
 * constant, and nothing is cached between calls.
 */
#include "desktop/windows/installer/installer_features.h"

#include "base/features/feature_registry.h"
#include "base/macros.h"
#include "desktop/windows/installer/branding.h"

namespace installer {

// These names are the first column of kInstallerFeatures and the keys under which the features are
// registered, so changing a string changes the key that the registry receives.
const char kFeatureExperimentTest[] = "installer-experiment-test";
const char kFeatureHideFromProgramsAndFeatures[] =
    "installer-hide-from-program-and-features";
const char kFeaturePrefDefaultOverridesSupport[] =
    "installer-pref-default-overrides-support";
const char kFeatureSupportX64Download[] = "installer-support-x64-download";

namespace {

// Maps one token and channel pair to its masks. Bits must stay consistent with the feature tables:
// a new distribution given bit 0x10 would at once get each feature whose default mask is 0xFFFF or
// 0xFFF7, without any edit to those rows.
struct DistributionRow {
  const char* token;
  int channel;
  // ANDed with the default mask of a feature. Nightly's 0x7 also contains the developer bit 0x2
  // and the bit 0x4, so a feature meant for a more stable channel reaches nightly too. Next and
  // stable both hold just 0x4, so no feature row can tell these two apart.
  uint32_t default_mask;
  // Equal to default_mask in the present rows, but matched against a different column, so a
  // distribution could be given a feature without the right to change it.
  uint32_t configurable_mask;
};

// One bit per distribution: the browser's own token on its four channels
// (nightly takes the most features, stable the fewest), then a partner
// build that shares one bit across its channels.
const DistributionRow kDistributions[] = {
    {"ZRV", CHANNEL_NIGHTLY, 0x7, 0x7}, {"ZRV", CHANNEL_DEVELOPER, 0x6, 0x6},
    {"ZRV", CHANNEL_NEXT, 0x4, 0x4},    {"ZRV", CHANNEL_STABLE, 0x4, 0x4},
    {"KQD", CHANNEL_NIGHTLY, 0x8, 0x8}, {"KQD", CHANNEL_DEVELOPER, 0x8, 0x8},
    {"KQD", CHANNEL_NEXT, 0x8, 0x8},    {"KQD", CHANNEL_STABLE, 0x8, 0x8},
};

// The browser's generic "experimental feature" texts.
const uint32_t kNoText = 41235;

// Platforms a browser feature exists on.
const uint32_t kWindows = 0x1;
// Platform values are separate bits so that a row can combine them. Lookup by name does not test
// them: a row marked kLinux is also found on Windows, and a caller that cares has to check the
// platform itself.
const uint32_t kMac = 0x2;
const uint32_t kLinux = 0x4;
const uint32_t kAllPlatforms = kWindows | kMac | kLinux;

// The second and third columns are the default and configurable masks. A default of 0x0 is off for
// every distribution, and a configurable mask of 0xFFFF covers all bits used in kDistributions.
// With 0x7 as default, a feature is on for the four channels of the browser's own token but off
// for the partner build, since 0x7 & 0x8 is 0; the 0xFFFF beside it still lets the partner build
// turn it on.
const FeatureRow kInstallerFeatures[] = {
    {kFeatureExperimentTest, 0x0, 0xFFFF, kNoText, kNoText, kWindows, 0},
    // Only the partner build hides itself, and nobody may change that.
    {kFeatureHideFromProgramsAndFeatures, 0x8, 0x0, kNoText, kNoText, kWindows,
     0},
    {kFeaturePrefDefaultOverridesSupport, 0x7, 0xFFFF, kNoText, kNoText,
     kWindows, 0},
    {kFeatureSupportX64Download, 0x7, 0xFFFF, kNoText, kNoText, kWindows, 0},
};

// Searched by name; the order is the browser's own.
const FeatureRow kBrowserFeatures[] = {
    {"disable-password-manager-by-default", 0x8, 0x0, kNoText, kNoText,
     kAllPlatforms, 0},
    {"search-engines-private-api", 0x0, 0x7, kNoText, kNoText, kAllPlatforms,
     0},
    {"background-tab-throttling", 0x2, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"relaunch-elevated-process", 0x0, 0x10007, kNoText, kNoText, kAllPlatforms,
     0},
    {"heap-compaction", 0xFFF7, 0x10007, kNoText, kNoText, kAllPlatforms, 0},
    {"media-detachable-view", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"media-detachable-view-hwaccelerated", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"media-detachable-view-native-button-disabled", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"submodule-use-search-api-key", 0x0, 0x7, kNoText, kNoText, kAllPlatforms,
     0},
    {"submodule-native-theme-alt", 0x0, 0x7, kNoText, kNoText, kAllPlatforms,
     0},
    {"media-router", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"offline-auto-reload", 0xFFFF, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"offline-auto-reload-visible-only", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"power-save-mode", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"power-save-mode-disables-smooth-scrolling", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"power-save-mode-frame-rate-throttling", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"power-save-mode-timer-throttling", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"power-save-mode-video-codecs", 0x0, 0x7, kNoText, kNoText, kAllPlatforms,
     0},
    {"power-save-mode-webrtc-video-codecs", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"power-save-mode-webrtc-video-pixel-limit", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"adblocker", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"adblocker-phase2", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"adblocker-phase3", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"addons-detailed-errors", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"alternative-crash-logging-linux", 0x0, 0x7, kNoText, kNoText, kLinux, 0},
    {"alternative-crash-logging-mac", 0x0, 0x7, kNoText, kNoText, kMac, 0},
    {"bookmark-deduplication-detection", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"bookmark-deduplication-doremove", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"bookmarks-export", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"browser-vpn", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"copy-browserjs-from-package", 0x0, 0x7, kNoText, kNoText, kAllPlatforms,
     0},
    {"credential-management-api", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"cryptotoken", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"dedicated-gpu-option", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"enable-quic", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"extended-feature-stats", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"extended-lazy-session-loading", 0x0, 0x7, kNoText, kNoText, kAllPlatforms,
     0},
    {"extensions-component", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"extension-content-verification", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"extension-toolbar-expander", 0x0, 0x7, kNoText, kNoText, kAllPlatforms,
     0},
    {"first-run-partner-content-update", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"extension-printer-provider-api", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"flag-switching-test", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"forced-default-browser-prompt", 0x0, 0x7, kNoText, kNoText, kAllPlatforms,
     0},
    {"freedom", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"hidpi-speed-dial-tiles", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"hi-resolution-thumbnails", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"import-from-zorvi", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"lazy-session-loading-default-enabled", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"new-error-page-design", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"no-theme-in-start-page-views", 0x0, 0x7, kNoText, kNoText, kAllPlatforms,
     0},
    {"personal-news-notifications", 0x0, 0x7, kNoText, kNoText, kAllPlatforms,
     0},
    {"personal-news-search-box", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"prompt-on-risky-download", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"push-messages", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"rate-zorvi", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"rss-in-personal-news", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"search-box-in-address-bar", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"search-popup", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"search-popup-currency-converter", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"send-stats-on-shutdown", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"session-persistent-tab-activation-order", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"settings-component", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"show-downloads-in-progress-warning", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"show-midi-permission-badge", 0x0, 0x7, kNoText, kNoText, kAllPlatforms,
     0},
    {"show-save-file-dialog-on-risky-download", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"show-search-hints", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"simple-first-start", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"simplified-main-menu", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"snow-tile-icons", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"alternative-crash-logging", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"speed-dial-suggestions", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"startup-metrics-stats", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"surveys", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"sync-oauth2", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"use-engine-autocomplete-controller", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"warn-for-unknown-root", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"web-background-sync", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"news-feeds-page-action", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"windows-10-skin", 0x0, 0x7, kNoText, kNoText, kWindows, 0},
    {"about-flags", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"about-thanks-page", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"advanced-settings", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"basic-settings", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"browser-action-toolbar-priority", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"custom-search-engines", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"default-browser-prompt-in-start-page", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"default-search-engine-on-speed-dial", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"dev-tools", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"discover", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"downloadable-bookmark-thumbnails", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"enable-autoupdate-notifications", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"fraud-protection", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"flash-missing-notification", 0x0, 0x7, kNoText, kNoText, kAllPlatforms,
     0},
    {"ignore-zorvi-environment-variables", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"ignore-signature-check", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"include-version-in-upgrade-page-url", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"keep-custom-partner-content-file-in-profile", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"manage-extensions", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"mouse-gestures", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"no-default-browser-check-on-first-run", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"private-mode", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"recently-closed-tabs-button", 0x0, 0x7, kNoText, kNoText, kAllPlatforms,
     0},
    {"restore-contenteditables-state", 0x0, 0x7, kNoText, kNoText,
     kAllPlatforms, 0},
    {"force-system-location", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"power-user-settings", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"shortcuts-settings", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"show-start-page-hints", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"synch", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"tab-menu", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"themes", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"turbo", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
    {"ua-suffix", 0x0, 0x7, kNoText, kNoText, kAllPlatforms, 0},
};

}  // namespace

// Returns an index into kDistributions, or -1 when no row matches, so the result must be tested
// before it is used as a subscript. For example, "ZRV" with CHANNEL_DEVELOPER gives 1.
int FindDistributionRow(base::StringPiece token, int channel) {
  for (size_t i = 0; i < arraysize(kDistributions); ++i) {
    // Both parts have to match, because the token repeats on each of its channels. The token is
    // compared by content, exactly and with regard to case. No pair occurs twice, so the order of
    // the rows does not affect the result.
    if (token == kDistributions[i].token &&
        channel == kDistributions[i].channel) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Looks up the running build afresh on each call, from the branding's user agent name and the
// channel constant. The name is needed only while the call lasts, as the masks returned hold no
// reference to it.
DistributionMasks GetDistributionMasks() {
  return internal::GetDistributionMasksFor(
      Branding::GetInstance()->GetUserAgentName(), kReleaseChannel);
}

// Answers for the running build only. The result is the default and takes no account of a value
// that was set later.
bool IsBrowserFeatureEnabledByDefault(const FeatureRow& row) {
  return internal::IsEnabledByDefaultFor(row, GetDistributionMasks());
}

bool IsBrowserFeatureConfigurable(const FeatureRow& row) {
  return internal::IsConfigurableFor(row, GetDistributionMasks());
}

// Hands out the static table itself, so the caller must not free it and may keep the pointer. The
// array length is lost in the conversion to a pointer, which is why it goes out through count;
// count is written unconditionally and must not be null.
const FeatureRow* GetInstallerFeatureTable(size_t* count) {
  *count = arraysize(kInstallerFeatures);
  return kInstallerFeatures;
}

// Returns the static row for an exact name, or nullptr if there is none. Only the browser table is
// searched, so an installer name such as "installer-experiment-test" yields nullptr.
const FeatureRow* FindBrowserFeature(base::StringPiece name) {
  // The loop variable has to be a reference: its address is returned, and the address of a copy
  // would dangle once the loop ends. If a name were entered twice, the first row would win.
  for (const FeatureRow& row : kBrowserFeatures) {
    if (name == row.name)
      return &row;
  }
  return nullptr;
}

// Fetches the masks once and passes them on, so all rows are judged against the same distribution.
void RegisterInstallerFeatures(base::FeatureRegistry* registry) {
  internal::RegisterInstallerFeaturesFor(registry, GetDistributionMasks());
}

namespace internal {

DistributionMasks GetDistributionMasksFor(base::StringPiece token,
                                          int channel) {
  int row = FindDistributionRow(token, channel);
  // An unknown pair gets empty masks instead of an error. Anything ANDed with 0 is 0, so such a
  // build has every feature off and none configurable.
  if (row < 0)
    return DistributionMasks{0, 0};
  return DistributionMasks{kDistributions[row].default_mask,
                           kDistributions[row].configurable_mask};
}

// One common bit is enough; the masks need not be equal. A row with default mask 0x2 is on for
// developer (0x2 & 0x6 is 0x2) and nightly (0x2 & 0x7 is 0x2), but off for next and stable (0x2 &
// 0x4 is 0).
bool IsEnabledByDefaultFor(const FeatureRow& row,
                           const DistributionMasks& masks) {
  return (row.default_mask & masks.default_mask) != 0;
}

// Independent of the default, so a feature can be on and locked. "offline-auto-reload" has 0xFFFF
// and 0x7: for the partner bit 0x8 it is enabled, yet 0x7 & 0x8 is 0, so it cannot be changed
// there.
bool IsConfigurableFor(const FeatureRow& row, const DistributionMasks& masks) {
  return (row.configurable_mask & masks.configurable_mask) != 0;
}

void RegisterInstallerFeaturesFor(base::FeatureRegistry* registry,
                                  const DistributionMasks& masks) {
  // Rows are registered in table order, including those that are off, so that the registry knows
  // every name. With the stable masks 0x4 and 0x4, the experiment test is registered as off but
  // configurable, hiding as off and fixed, and the last two as on and configurable.
  for (const FeatureRow& row : kInstallerFeatures) {
    registry->Register(row.name, IsEnabledByDefaultFor(row, masks),
                       IsConfigurableFor(row, masks));
  }
}

// Gives access to the whole browser table, rows for other platforms included, under the same terms
// as GetInstallerFeatureTable: static storage, and a count that must not be null.
const FeatureRow* GetBrowserFeatureTable(size_t* count) {
  *count = arraysize(kBrowserFeatures);
  return kBrowserFeatures;
}

}  // namespace internal

}  // namespace installer
