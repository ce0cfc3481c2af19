#include "Graphics/Pipeline/VemoTextSegmentRasterizer.h"

// Interim bodies: the filler template replaces them.
void VemoTextSegmentRasterizer::fill_text_generic_zb16(
    uint16_t*, const uint8_t*, VemoULong, VemoULong, VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
    VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
    VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, uint16_t*, VemoULong, VemoLong,
    vrx_ZBufferFunc, vrx_ZBufferTest, vrx_ZBufferWrite, VemoLong, vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::fill_text_flat_zb16(uint16_t*, const uint8_t*, VemoULong, VemoULong,
                                                    VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                    VemoLong, VemoLong, uint16_t, uint16_t, uint16_t,
                                                    uint16_t, uint16_t, uint16_t, uint16_t, uint16_t*,
                                                    VemoULong, VemoLong, vrx_ZBufferFunc, vrx_ZBufferTest,
                                                    vrx_ZBufferWrite, VemoLong, vrx_BlendFunc,
                                                    vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::fill_text_flat_nomod_zb16(uint16_t*, const uint8_t*, VemoULong, VemoULong,
                                                          VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                          VemoLong, VemoLong, uint16_t*, VemoULong, VemoLong,
                                                          vrx_ZBufferFunc, vrx_ZBufferTest, vrx_ZBufferWrite,
                                                          VemoLong, vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::fill_text_generic_16(uint16_t*, const uint8_t*, VemoULong, VemoULong,
                                                     VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                     VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                     VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                     VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                     VemoLong, VemoLong, vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::fill_text_flat_16(uint16_t*, const uint8_t*, VemoULong, VemoULong, VemoULong,
                                                  VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                  uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                                                  uint16_t, VemoLong, vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::fill_text_flat_nomod_16(uint16_t*, const uint8_t*, VemoULong, VemoULong,
                                                        VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                        VemoLong, VemoLong, VemoLong, vrx_BlendFunc,
                                                        vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::t16_fill_text_generic_zb16(
    uint16_t*, const uint8_t*, VemoULong, VemoULong, VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
    VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
    VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, uint16_t*, VemoULong, VemoLong,
    vrx_ZBufferFunc, vrx_ZBufferTest, vrx_ZBufferWrite, VemoLong, vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::t16_fill_text_flat_zb16(uint16_t*, const uint8_t*, VemoULong, VemoULong,
                                                        VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                        VemoLong, VemoLong, uint16_t, uint16_t, uint16_t,
                                                        uint16_t, uint16_t, uint16_t, uint16_t, uint16_t*,
                                                        VemoULong, VemoLong, vrx_ZBufferFunc, vrx_ZBufferTest,
                                                        vrx_ZBufferWrite, VemoLong, vrx_BlendFunc,
                                                        vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::t16_fill_text_flat_nomod_zb16(uint16_t*, const uint8_t*, VemoULong, VemoULong,
                                                              VemoULong, VemoLong, VemoLong, VemoLong,
                                                              VemoLong, VemoLong, VemoLong, uint16_t*,
                                                              VemoULong, VemoLong, vrx_ZBufferFunc,
                                                              vrx_ZBufferTest, vrx_ZBufferWrite, VemoLong,
                                                              vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::t16_fill_text_generic_16(uint16_t*, const uint8_t*, VemoULong, VemoULong,
                                                         VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                         VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                         VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                         VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                         VemoLong, VemoLong, vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::t16_fill_text_flat_16(uint16_t*, const uint8_t*, VemoULong, VemoULong,
                                                      VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                      VemoLong, VemoLong, uint16_t, uint16_t, uint16_t,
                                                      uint16_t, uint16_t, uint16_t, uint16_t, VemoLong,
                                                      vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::t16_fill_text_flat_nomod_16(uint16_t*, const uint8_t*, VemoULong, VemoULong,
                                                            VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                            VemoLong, VemoLong, VemoLong, vrx_BlendFunc,
                                                            vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::t16_fill_text_generic_zb32(
    uint32_t*, const uint8_t*, VemoULong, VemoULong, VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
    VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
    VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, uint16_t*, VemoULong, VemoLong,
    vrx_ZBufferFunc, vrx_ZBufferTest, vrx_ZBufferWrite, VemoLong, vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::t16_fill_text_flat_zb32(uint32_t*, const uint8_t*, VemoULong, VemoULong,
                                                        VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                        VemoLong, VemoLong, uint16_t, uint16_t, uint16_t,
                                                        uint16_t, uint16_t, uint16_t, uint16_t, uint16_t*,
                                                        VemoULong, VemoLong, vrx_ZBufferFunc, vrx_ZBufferTest,
                                                        vrx_ZBufferWrite, VemoLong, vrx_BlendFunc,
                                                        vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::t16_fill_text_flat_nomod_zb32(uint32_t*, const uint8_t*, VemoULong, VemoULong,
                                                              VemoULong, VemoLong, VemoLong, VemoLong,
                                                              VemoLong, VemoLong, VemoLong, uint16_t*,
                                                              VemoULong, VemoLong, vrx_ZBufferFunc,
                                                              vrx_ZBufferTest, vrx_ZBufferWrite, VemoLong,
                                                              vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::t16_fill_text_generic_32(uint32_t*, const uint8_t*, VemoULong, VemoULong,
                                                         VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                         VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                         VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                         VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                         VemoLong, VemoLong, vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::t16_fill_text_flat_32(uint32_t*, const uint8_t*, VemoULong, VemoULong,
                                                      VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                      VemoLong, VemoLong, uint16_t, uint16_t, uint16_t,
                                                      uint16_t, uint16_t, uint16_t, uint16_t, VemoLong,
                                                      vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::t16_fill_text_flat_nomod_32(uint32_t*, const uint8_t*, VemoULong, VemoULong,
                                                            VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                            VemoLong, VemoLong, VemoLong, vrx_BlendFunc,
                                                            vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::fill_text_generic_zb32(
    uint32_t*, const uint8_t*, VemoULong, VemoULong, VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
    VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
    VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, uint16_t*, VemoULong, VemoLong,
    vrx_ZBufferFunc, vrx_ZBufferTest, vrx_ZBufferWrite, VemoLong, vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::fill_text_flat_zb32(uint32_t*, const uint8_t*, VemoULong, VemoULong,
                                                    VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                    VemoLong, VemoLong, uint16_t, uint16_t, uint16_t,
                                                    uint16_t, uint16_t, uint16_t, uint16_t, uint16_t*,
                                                    VemoULong, VemoLong, vrx_ZBufferFunc, vrx_ZBufferTest,
                                                    vrx_ZBufferWrite, VemoLong, vrx_BlendFunc,
                                                    vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::fill_text_flat_nomod_zb32(uint32_t*, const uint8_t*, VemoULong, VemoULong,
                                                          VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                          VemoLong, VemoLong, uint16_t*, VemoULong, VemoLong,
                                                          vrx_ZBufferFunc, vrx_ZBufferTest, vrx_ZBufferWrite,
                                                          VemoLong, vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::fill_text_generic_32(uint32_t*, const uint8_t*, VemoULong, VemoULong,
                                                     VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                     VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                     VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                     VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                     VemoLong, VemoLong, vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::fill_text_flat_32(uint32_t*, const uint8_t*, VemoULong, VemoULong, VemoULong,
                                                  VemoLong, VemoLong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                  uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                                                  uint16_t, VemoLong, vrx_BlendFunc, vrx_BlendFunc) {}
void VemoTextSegmentRasterizer::fill_text_flat_nomod_32(uint32_t*, const uint8_t*, VemoULong, VemoULong,
                                                        VemoULong, VemoLong, VemoLong, VemoLong, VemoLong,
                                                        VemoLong, VemoLong, VemoLong, vrx_BlendFunc,
                                                        vrx_BlendFunc) {}
