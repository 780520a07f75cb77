// A source that is there.
