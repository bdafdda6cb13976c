#pragma once
// The renderer's echo loop is built for several instruction sets and the best one the
// processor has runs. Every build adds the same terms in the same order without fused
// multiply-adds, so all of them give the same output bits.

enum class ARS_InstructionSet { Generic, Avx2, Avx512 };

// The best build this processor can run.
ARS_InstructionSet ARS_BestInstructionSet();
// The build that renders from the next block on (process-wide).
ARS_InstructionSet ARS_ActiveInstructionSet();
// For tests and benchmarks: renders with `wanted` from the next block on, or with the best
// build the processor has when it lacks `wanted`. Returns the build now active.
ARS_InstructionSet ARS_UseInstructionSet(ARS_InstructionSet wanted);
// "generic", "AVX2" or "AVX-512".
const char* ARS_InstructionSetName(ARS_InstructionSet set);
