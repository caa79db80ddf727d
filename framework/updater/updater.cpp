#include "framework/updater/updater.hpp"
