#include "framework/updater/http.hpp"
