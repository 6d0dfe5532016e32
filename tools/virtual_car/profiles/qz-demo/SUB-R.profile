# Rear subwoofer on output 10, 168 samples away.
semantic_id=SUB-R
label=Subwoofer rear
delay_samples=168
gain_db=0
polarity_inverted=0
biquad=peaking,45,1.2,2
