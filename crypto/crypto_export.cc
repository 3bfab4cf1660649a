// Holds the crypto library together until it has its own sources.
