"""The label sets the generator writes, for the training code to build its heads from."""

# Span type labels; "O" (no span) first, as the network's class 0, then the
# library's span types in their fixed order. "subtitle_part", which a model may
# leave out, is not written: title pieces are labelled as one title span.
SPAN_TYPES = (
    "O", "MAIN", "ALT", "franchise_prefix", "episode_title", "pack_marker",
    "special_marker", "year", "edition", "resolution", "frame_size", "source_type", "platform",
    "codec", "bit_depth", "hdr", "audio_codec", "audio_feature", "audio_channels",
    "audio_language", "subtitle_language", "dual_audio_tag", "hardsub_tag", "release_group",
    "site_banner", "tracker_tag", "season_marker", "episode_marker", "season_episode_marker",
    "volume_marker", "container", "file_extension", "size_tag", "crc32", "other",
)

# Global fields in the order the model lists them, with the classes written.
GLOBAL_FIELDS = (
    ("content_kind", ("movie", "series", "animated_movie", "animated_series", "music",
                      "book_document", "comic_manga", "software", "game", "other")),
    ("adult", ("false", "true")),
    ("numbering_kind", ("season_episode", "absolute", "volume", "date", "none")),
    ("pack_scope", ("single", "episode_batch", "volume", "season", "multi_season", "complete")),
    ("special_kind", ("none", "ova", "special", "movie")),
    ("anime", ("false", "true")),
)
