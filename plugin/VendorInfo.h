#pragma once

// The maker's addresses and the legal notices of the version information. Placeholders until
// the maker supplies the final texts; nothing in the plug-in reads them at run time.

inline constexpr const char* kVendorURL = "https://www.example.com/tarvik";
inline constexpr const char* kVendorEmail = "mailto:support@example.com";
inline constexpr const char* kLegalCopyright = "Copyright (C) Tarvik";
inline constexpr const char* kLegalTrademarks = "TarvikRumoraMK2 is a trademark of Tarvik";
