# Front left woofer on output 5, low in the door and farthest away: 120 samples, with a door resonance.
semantic_id=TT-L
label=Woofer left
delay_samples=120
gain_db=-3
polarity_inverted=0
biquad=peaking,150,1.5,3
