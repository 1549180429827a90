// The process-wide tables of bound library entry points.
//
// The FFmpeg libraries and libmyutil are never linked: every function the
// engine, the probe and the file protocol call is looked up by name when the
// loader binds its library, and is called through the slot of the same name
// in namespace `lav` (lav::avcodec_open2(...)). Each slot is declared with the
// prototype of the real header, so a call through it is checked like a
// direct call. A slot is null while its library is not loaded; callers test
// LibrariesLoaded()/LibraryLoaded() first.
//
// To use a new entry point, add its name to the list of its library.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include "myutil.h"

// clang-format off
#define VIDMORPH_AVCODEC_ENTRY_POINTS(X) \
    X(avcodec_version) X(avcodec_configuration) X(avcodec_license) X(avcodec_get_class) \
    X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_open2) X(avcodec_is_open) X(avcodec_parameters_alloc) \
    X(avcodec_parameters_free) X(avcodec_parameters_copy) X(avcodec_parameters_to_context) \
    X(avcodec_parameters_from_context) X(avcodec_send_packet) X(avcodec_receive_frame) \
    X(avcodec_send_frame) X(avcodec_receive_packet) X(avcodec_flush_buffers) \
    X(avcodec_decode_subtitle2) X(avcodec_encode_subtitle) X(avsubtitle_free) \
    X(avcodec_find_decoder) X(avcodec_find_decoder_by_name) X(avcodec_find_encoder) \
    X(avcodec_find_encoder_by_name) X(av_codec_iterate) X(av_codec_is_encoder) \
    X(av_codec_is_decoder) X(avcodec_get_name) X(avcodec_get_type) X(avcodec_descriptor_get) \
    X(avcodec_descriptor_get_by_name) X(avcodec_string) X(avcodec_find_best_pix_fmt_of_list) \
    X(av_get_bits_per_sample) X(av_get_exact_bits_per_sample) X(av_get_audio_frame_duration2) \
    X(av_get_pcm_codec) X(av_packet_alloc) X(av_packet_free) X(av_packet_ref) X(av_packet_unref) \
    X(av_packet_clone) X(av_packet_move_ref) X(av_packet_rescale_ts) X(av_packet_get_side_data) \
    X(av_packet_new_side_data) X(av_packet_make_writable) X(av_new_packet) X(av_grow_packet) \
    X(av_shrink_packet) X(av_bsf_get_by_name) X(av_bsf_alloc) X(av_bsf_init) X(av_bsf_send_packet) \
    X(av_bsf_receive_packet) X(av_bsf_free) X(av_bsf_flush) X(av_parser_init) X(av_parser_close)

// Each list takes a macro X and expands to one X(name) per entry, with nothing between the
// entries. An X whose output needs separators, such as commas in an initializer, must emit them
// itself. Because X receives the bare identifier, it can both name the slot and turn the name into
// its lookup string with the # operator. This list holds only libavdevice's version query and
// device registration.
#define VIDMORPH_AVDEVICE_ENTRY_POINTS(X) \
    X(avdevice_version) X(avdevice_register_all)

// The buffer-source and buffer-sink calls are exported by libavfilter, so they belong to this list
// rather than to libavcodec's or libavutil's.
#define VIDMORPH_AVFILTER_ENTRY_POINTS(X) \
    X(avfilter_version) X(avfilter_get_by_name) X(avfilter_graph_alloc) X(avfilter_graph_free) \
    X(avfilter_graph_create_filter) X(avfilter_graph_alloc_filter) X(avfilter_init_str) \
    X(avfilter_graph_parse_ptr) X(avfilter_graph_config) X(avfilter_inout_alloc) \
    X(avfilter_inout_free) X(avfilter_link) X(av_buffersrc_add_frame_flags) \
    X(av_buffersrc_parameters_alloc) X(av_buffersrc_parameters_set) X(av_buffersink_get_frame) \
    X(av_buffersink_get_frame_flags) X(av_buffersink_set_frame_size) X(av_buffersink_get_time_base) \
    X(av_buffersink_get_format) X(av_buffersink_get_w) X(av_buffersink_get_h) \
    X(av_buffersink_get_frame_rate) X(av_buffersink_get_sample_aspect_ratio)

// libavformat also exports the avio_* byte-stream calls, so they are listed here with the demuxer
// and muxer functions.
#define VIDMORPH_AVFORMAT_ENTRY_POINTS(X) \
    X(avformat_version) X(avformat_get_class) X(avformat_alloc_context) X(avformat_free_context) \
    X(avformat_alloc_output_context2) X(avformat_open_input) X(avformat_close_input) \
    X(avformat_find_stream_info) X(avformat_new_stream) X(avformat_write_header) \
    X(avformat_init_output) X(avformat_query_codec) X(avformat_match_stream_specifier) \
    X(av_write_trailer) X(av_interleaved_write_frame) X(av_write_frame) X(av_read_frame) \
    X(av_seek_frame) X(avformat_seek_file) X(av_find_input_format) X(av_probe_input_format) \
    X(av_probe_input_buffer2) \
    X(av_guess_format) X(av_guess_codec) X(av_guess_frame_rate) X(av_guess_sample_aspect_ratio) \
    X(av_dump_format) X(av_find_best_stream) X(av_filename_number_test) X(av_get_frame_filename) \
    X(av_sdp_create) X(av_stream_new_side_data) X(av_codec_get_id) X(av_codec_get_tag) X(av_codec_get_tag2) \
    X(av_demuxer_iterate) X(av_muxer_iterate) X(av_new_program) X(av_program_add_stream_index) \
    X(av_pkt_dump_log2) X(av_hex_dump_log) X(av_url_split) X(avio_alloc_context) \
    X(avio_context_free) X(avio_open) X(avio_open2) X(avio_close) X(avio_closep) X(avio_size) \
    X(avio_seek) X(avio_skip) X(avio_flush) X(avio_feof) X(avio_read) X(avio_write) \
    X(avio_enum_protocols) X(avio_check)

// Every name in these lists must be a function declared by one of the headers included above. A
// name the headers lack fails to compile at the decltype in the slot declaration, and nothing is
// detected at run time.
#define VIDMORPH_AVUTIL_ENTRY_POINTS(X) \
    X(avutil_version) X(av_malloc) X(av_mallocz) X(av_realloc) X(av_free) X(av_freep) X(av_strdup) \
    X(av_strlcpy) X(av_strstart) X(av_log) X(av_vlog) X(av_log_get_level) X(av_log_set_level) \
    X(av_log_set_callback) X(av_log_default_callback) X(av_log_format_line2) X(av_log_set_flags) \
    X(av_default_item_name) X(av_strerror) X(av_gettime) X(av_gettime_relative) X(av_usleep) \
    X(av_reduce) X(av_rescale) X(av_rescale_rnd) X(av_rescale_q) X(av_rescale_q_rnd) \
    X(av_compare_ts) X(av_find_nearest_q_idx) X(av_gcd) X(av_mul_q) X(av_div_q) X(av_add_q) \
    X(av_sub_q) X(av_d2q) X(av_opt_find) X(av_opt_find2) X(av_opt_next) X(av_opt_set) \
    X(av_opt_set_int) X(av_opt_set_double) X(av_opt_set_q) X(av_opt_set_bin) \
    X(av_opt_set_image_size) X(av_opt_set_pixel_fmt) X(av_opt_set_sample_fmt) X(av_opt_set_chlayout) \
    X(av_opt_set_dict) X(av_opt_set_dict2) X(av_opt_set_defaults) X(av_opt_get) X(av_opt_get_int) \
    X(av_opt_get_double) X(av_opt_get_q) X(av_dict_get) X(av_dict_set) X(av_dict_set_int) \
    X(av_dict_copy) X(av_dict_count) X(av_dict_free) X(av_frame_alloc) X(av_frame_free) \
    X(av_frame_ref) X(av_frame_unref) X(av_frame_move_ref) X(av_frame_clone) X(av_frame_get_buffer) \
    X(av_frame_make_writable) X(av_frame_is_writable) X(av_frame_copy) X(av_frame_copy_props) X(av_image_get_buffer_size) \
    X(av_image_fill_arrays) X(av_image_fill_linesizes) X(av_image_copy) X(av_image_copy_plane) \
    X(av_image_copy_to_buffer) X(av_image_alloc) X(av_image_check_size) X(av_image_fill_black) \
    X(av_pix_fmt_desc_get) X(av_pix_fmt_desc_next) X(av_pix_fmt_desc_get_id) X(av_get_pix_fmt) \
    X(av_get_pix_fmt_name) X(av_get_pix_fmt_string) X(av_get_bits_per_pixel) X(av_get_sample_fmt) \
    X(av_get_sample_fmt_name) X(av_get_sample_fmt_string) X(av_get_bytes_per_sample) \
    X(av_sample_fmt_is_planar) X(av_get_packed_sample_fmt) X(av_get_planar_sample_fmt) \
    X(av_samples_get_buffer_size) X(av_samples_alloc) X(av_samples_copy) X(av_samples_set_silence) \
    X(av_audio_fifo_alloc) X(av_audio_fifo_free) X(av_audio_fifo_realloc) X(av_audio_fifo_write) \
    X(av_audio_fifo_read) X(av_audio_fifo_peek) X(av_audio_fifo_drain) X(av_audio_fifo_reset) \
    X(av_audio_fifo_size) X(av_channel_layout_default) X(av_channel_layout_from_mask) \
    X(av_channel_layout_from_string) X(av_channel_layout_copy) X(av_channel_layout_uninit) \
    X(av_channel_layout_describe) X(av_channel_layout_compare) X(av_channel_layout_check) \
    X(av_get_picture_type_char) X(av_get_media_type_string) X(av_parse_time) X(av_parse_video_rate) \
    X(av_parse_video_size) X(av_parse_color) X(av_get_time_base_q) X(av_cpu_count)

// Each FFmpeg list begins with its library's version function, so every bound library has one slot
// that can be queried right after binding.
#define VIDMORPH_SWSCALE_ENTRY_POINTS(X) \
    X(swscale_version) X(sws_get_class) X(sws_alloc_context) X(sws_init_context) X(sws_getContext) \
    X(sws_getCachedContext) X(sws_freeContext) X(sws_scale) X(sws_isSupportedInput) \
    X(sws_isSupportedOutput) X(sws_setColorspaceDetails) X(sws_getCoefficients)

// swr_alloc_set_opts2 here and the av_channel_layout_* entries in the libavutil list take
// AVChannelLayout. The included headers must therefore declare that channel-layout API.
#define VIDMORPH_SWRESAMPLE_ENTRY_POINTS(X) \
    X(swresample_version) X(swr_get_class) X(swr_alloc) X(swr_alloc_set_opts2) X(swr_init) \
    X(swr_is_initialized) X(swr_free) X(swr_close) X(swr_convert) X(swr_convert_frame) \
    X(swr_config_frame) X(swr_set_compensation) X(swr_get_delay) X(swr_get_out_samples) \
    X(swr_next_pts) X(swr_drop_output) X(swr_inject_silence)

// The my_* prototypes come from myutil.h, included above. Unlike the FFmpeg lists, this one has no
// version entry.
#define VIDMORPH_MYUTIL_ENTRY_POINTS(X) \
    X(my_fclose) X(my_fopen) X(my_fprintf) X(my_fread) X(my_fseek) X(my_ftell) X(my_fwrite) \
    X(my_snprintf) X(my_strtod) X(my_strtok) X(my_strtol) X(my_vsprintf)

// clang-format on

namespace lav {
// Expands, for example, to extern decltype(&::avcodec_open2) avcodec_open2;, which declares
// lav::avcodec_open2 as a pointer with that function's exact return and parameter types. The ::
// names the header's global function explicitly. decltype does not evaluate its operand, so no
// reference to the real symbol reaches the linker. Being extern, each slot is only declared here,
// and each one needs a definition in exactly one translation unit.
#define VIDMORPH_DECLARE_SLOT(name) extern decltype(&::name) name;
// Every list is expanded with the same macro, so each listed name gets one slot in lav. The helper
// macro is undefined afterwards so that it does not leak into files including this header.
VIDMORPH_AVCODEC_ENTRY_POINTS(VIDMORPH_DECLARE_SLOT)
VIDMORPH_AVDEVICE_ENTRY_POINTS(VIDMORPH_DECLARE_SLOT)
VIDMORPH_AVFILTER_ENTRY_POINTS(VIDMORPH_DECLARE_SLOT)
VIDMORPH_AVFORMAT_ENTRY_POINTS(VIDMORPH_DECLARE_SLOT)
VIDMORPH_AVUTIL_ENTRY_POINTS(VIDMORPH_DECLARE_SLOT)
VIDMORPH_SWSCALE_ENTRY_POINTS(VIDMORPH_DECLARE_SLOT)
VIDMORPH_SWRESAMPLE_ENTRY_POINTS(VIDMORPH_DECLARE_SLOT)
VIDMORPH_MYUTIL_ENTRY_POINTS(VIDMORPH_DECLARE_SLOT)
#undef VIDMORPH_DECLARE_SLOT
} // namespace lav
