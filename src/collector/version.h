// The product's name, version and maker: shown in the banner and recorded in
// the executable's version resource. Plain definitions, so that the resource
// compiler reads them too.
#pragma once

#define TOLINFO_PRODUCT_NAME "Toluma Network Backup"
#define TOLINFO_VERSION_TEXT "5.2.27"
#define TOLINFO_VERSION_NUMBERS 5, 2, 27, 0
#define TOLINFO_COMPANY "Toluma Software"
#define TOLINFO_DESCRIPTION "Collects diagnostic information for support"
