# Front left tweeter on output 1, on the dash: 100 samples (2.08 ms at 48 kHz) from the microphone.
semantic_id=HT-L
label=Tweeter left
delay_samples=100
gain_db=-6
polarity_inverted=0
biquad=peaking,5000,1.4,2
