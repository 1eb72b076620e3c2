// Placeholder text model: no block can start, so no symbol is ever asked for.
#include "unpack/ppm_model.h"

namespace mv {

PpmModel::PpmModel() = default;
PpmModel::~PpmModel() = default;

bool PpmModel::start_block(PpmInput&, int32_t&) { return false; }

int PpmModel::decode_symbol() { return -1; }

void PpmModel::reset() {}

}  // namespace mv
