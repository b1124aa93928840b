// The translation unit that carries the precompiled header shared by every target.
