// The AVX2 side of the pair test (QuadStepChecks.cpp, built with AVX2 and FMA like the
// kernel): the forms that take two frames at once, in plain types so that the test itself
// is built like everything else. Only where the AVX2 kernel runs.
#pragma once

#include <cstdint>

// guardInputQuad of frames t and t + 1 (left, right, left, right), given their states.
void guardQuad(const double (&in)[4], const std::uint32_t (&noise)[4], double (&out)[4]);

// The AVX2 kernel's guard of frames t and t + 1 from the host's buffers (two samples of
// each channel), and its entering as they are with the lanes the guard would replace.
void guardFramesAvx2(const float* left, const float* right, const std::uint32_t (&noise)[4],
                     double (&guarded)[4], double (&entered)[4], bool& replaced);
void guardFramesAvx2(const double* left, const double* right, const std::uint32_t (&noise)[4],
                     double (&guarded)[4], double (&entered)[4], bool& replaced);

// addDitherQuadOwnPath of frames t and t + 1 with the terms of their states advanced;
// `special` when it leaves a lane to the exact step.
void ditherQuadOwnPath(const double (&in)[4], const std::uint32_t (&advanced)[4],
                       double (&out)[4], bool& special);

constexpr int kQuadRunFrames = 64;

// The AVX2 noise run from these states: the noiseValues, or the ditherTerms, of
// kQuadRunFrames frames' states, and the state after them.
void noiseRunAvx2(bool ditherTerms, std::uint32_t left, std::uint32_t right, double (*values)[2],
                  std::uint32_t (&next)[2]);

constexpr int kShortQuadRunFrames = 32;

// The AVX2 short run of dither terms, a chunk of at most kShortQuadRunFrames frames takes:
// the ditherTerms of kShortQuadRunFrames frames' states, and the state after them.
void shortTermRunAvx2(std::uint32_t left, std::uint32_t right, double (*terms)[2],
                      std::uint32_t (&next)[2]);
