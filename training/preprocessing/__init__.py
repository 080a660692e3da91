"""Builders and writers of the preprocessing model files (character map, Chinese/Japanese
detector, contextual transliteration tries)."""
