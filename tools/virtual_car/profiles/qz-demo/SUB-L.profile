# Front subwoofer on output 9, 150 samples away.
semantic_id=SUB-L
label=Subwoofer front
delay_samples=150
gain_db=0
polarity_inverted=0
biquad=peaking,50,1.2,3
