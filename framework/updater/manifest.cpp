#include "framework/updater/manifest.hpp"
