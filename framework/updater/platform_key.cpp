#include "framework/updater/platform_key.hpp"
