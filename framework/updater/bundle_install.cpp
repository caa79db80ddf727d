#include "framework/updater/bundle_install.hpp"
